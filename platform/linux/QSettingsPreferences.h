#pragma once

#include "Tavrin/ports/Preferences.h"

#include <QSettings>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string_view>

class QFileSystemWatcher;

namespace tavrin {

// The defaults in an INI file under the XDG config directory ($XDG_CONFIG_HOME/Tavrin/Tavrin.conf). Types are kept
// by the stored form: true/false, a whole number, or a date. Observers hear changes made through this object and,
// with a Qt event loop, those another program writes to the file (once per changed key; the watch is set again
// after the file is replaced, as editors and QSettings do).
// The folder and the file must be ours and not links (the support directory's rule): otherwise nothing of them is
// read or written, the defaults answer and changes live in memory (refusal() says why). A file with lines QSettings
// cannot read would lose them at the next write, so a copy of it is kept beside it as Tavrin.conf.bad first. Main
// thread.
class QSettingsPreferences final : public Preferences {
public:
    using LogFn = std::function<void(std::string_view)>;

    static constexpr const char* kKeptAsideSuffix = ".bad";

    explicit QSettingsPreferences(LogFn log = {});
    // For tests: the file to use.
    explicit QSettingsPreferences(const QString& file, LogFn log = {});
    ~QSettingsPreferences() override;

    void registerDefaults(const std::map<std::string, PreferenceValue>& defaults) override;
    std::optional<PreferenceValue> value(const std::string& key) const override;
    void set(const std::string& key, const PreferenceValue& value) override;
    void remove(const std::string& key) override;
    ObserverId addObserver(std::function<void(const std::string& key)> handler) override;
    void removeObserver(ObserverId id) override;
    std::string refusal() const override { return refusal_; }

    // Whether QSettings reads every line of the text (blank, comment, [section] or key=value, in UTF-8), so that
    // rewriting it loses nothing but comments.
    static bool isReadableInFull(std::string_view text);

private:
    void open();
    // Refuses the file's place when it is not ours; true when refused (now or before).
    bool refuseUnlessOurs();
    void keepAsideIfUnreadable();
    void notify(const std::string& key);
    void watchFile();
    // Reads the file again and tells the observers of every key whose stored text changed.
    void reloadFromOutside();
    std::map<QString, QString> storedTexts() const;
    void log(const std::string& line) const;

    QString file_;
    LogFn log_;
    // None while refused.
    std::unique_ptr<QSettings> settings_;
    // The values set while refused.
    std::map<std::string, PreferenceValue> memory_;
    std::string refusal_;
    // What was last kept aside, so that one unreadable file is copied and logged once.
    std::string keptAside_;
    // What the file held when last read or written by us.
    std::map<QString, QString> seen_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::map<std::string, PreferenceValue> defaults_;
    std::map<ObserverId, std::function<void(const std::string&)>> observers_;
    ObserverId nextId_ = 1;
};

} // namespace tavrin
