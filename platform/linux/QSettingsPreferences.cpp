/*
 * Stores preferences as text in an INI file, or in memory when the file's place is refused or
 * unknown. Both constructors run open(), which checks ownership, copies aside a file with
 * unreadable lines, then creates settings_ and starts the watch. A write checks the place again,
 * syncs, refreshes seen_ and notifies; a change from outside arrives through the watcher, is
 * compared with seen_ and ends in the same notify(). Once refusal_ is set it stays for the
 * object's life, and settings_ is not created again.
 */
#include "platform/linux/QSettingsPreferences.h"

#include "core/AppSupport.h"
#include "core/FileIO.h"
#include "core/Utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>
#include <vector>

namespace tavrin {

namespace {

// Larger than any file of ours; a bigger one is left to QSettings as it is.
constexpr std::size_t kMaxKeptAsideBytes = 1 << 20;

// An empty path tells open() that there is no place for a file, and preferences then live in
// memory_.
QString userFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/Tavrin/Tavrin.conf");
}

bool isPresent(const std::filesystem::path& path) {
    // symlink_status does not follow links, so a dangling link counts as present and still has to
    // pass the ownership check. A failed lookup other than "not found" counts as present too.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    // The carriage return is dropped at the end alone, so a file with CRLF line ends passes like
    // one with LF.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

QSettingsPreferences::QSettingsPreferences(LogFn log) : file_(userFile()), log_(std::move(log)) {
    open();
}

QSettingsPreferences::QSettingsPreferences(const QString& file, LogFn log) : file_(file), log_(std::move(log)) {
    open();
}

QSettingsPreferences::~QSettingsPreferences() = default;

void QSettingsPreferences::log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

bool QSettingsPreferences::isReadableInFull(std::string_view text) {
    if (!Utf8::isValid(text)) {
        return false;
    }
    while (!text.empty()) {
        // On a last line without a newline, end is npos: substr takes the rest and remove_prefix
        // empties the text, which ends the loop.
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Three characters are the shortest section, as in "[a]"; "[]" and an unclosed "[a"
            // are refused.
            if (line.size() < 3 || line.back() != ']') {
                return false;
            }
            continue;
        }
        // The key must not be blank but the value may be: "volume=" passes, while "= 5" and a bare
        // "volume" fail.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)).empty()) {
            return false;
        }
    }
    return true;
}

void QSettingsPreferences::open() {
    if (file_.isEmpty()) {
        log("preferences: no config directory (neither XDG_CONFIG_HOME nor HOME); settings last until Tavrin quits");
        return;
    }
    // The folder must exist to be watched; QSettings would make it at the first write anyway.
    QDir().mkpath(QFileInfo(file_).absolutePath());
    if (refuseUnlessOurs()) {
        return;
    }
    // Has to come before QSettings gets the file, because a later sync() can rewrite it without
    // the lines it did not understand.
    keepAsideIfUnreadable();
    settings_ = std::make_unique<QSettings>(file_, QSettings::IniFormat);
    watchFile();
}

bool QSettingsPreferences::refuseUnlessOurs() {
    // A refusal is final, even if the place is put right later. An empty path counts as refused
    // too, but leaves refusal_ empty and logs nothing here.
    if (!refusal_.empty() || file_.isEmpty()) {
        return true;
    }
    const std::filesystem::path file = file_.toStdString();
    const std::filesystem::path folder = file.parent_path();
    std::filesystem::path refused;
    // The folder is judged first, and a file that does not exist yet is accepted so that the first
    // write can create it.
    if (!AppSupport::isOwnDirectory(folder)) {
        refused = folder;
    } else if (isPresent(file) && !AppSupport::isOwnFile(file)) {
        refused = file;
    } else {
        return false;
    }
    refusal_ = "Tavrin's settings at " + refused.string() +
               " are a link, or not a folder and file of your own, so Tavrin ignores them and runs with its default "
               "settings. Put a folder of your own in that place to keep your settings.";
    log("preferences: " + refused.string() +
        " is a link or not ours; nothing of it is read or written, the defaults "
        "answer");
    // With settings_ null, value() answers from memory_ and the defaults, and storedTexts()
    // returns an empty map.
    settings_.reset();
    // Refused from inside the watch's own signal too: it goes once that has returned.
    if (watcher_) {
        watcher_.release()->deleteLater();
    }
    return true;
}

void QSettingsPreferences::keepAsideIfUnreadable() {
    const std::filesystem::path file = file_.toStdString();
    const FileIO::ReadResult read = FileIO::readRegularFileReporting(file, kMaxKeptAsideBytes, false);
    if (!read.contents || isReadableInFull(*read.contents) || *read.contents == keptAside_) {
        return;
    }
    // Remembered before the write, so a failed copy is not tried again for the same content.
    // Different unreadable content later goes to the same .bad name.
    keptAside_ = *read.contents;
    const std::filesystem::path copy = file.string() + kKeptAsideSuffix;
    const FileIO::WriteResult written = FileIO::writeAtomically(copy, keptAside_, {.mode = 0600});
    if (written.ok) {
        log("preferences: " + file.filename().string() + " has lines that cannot be read and a change would drop; " +
            "kept a copy as " + copy.string());
    } else {
        log("preferences: " + file.filename().string() + " has lines that cannot be read; could not keep a copy as " +
            copy.string() + " (" + written.error + ")");
    }
}

void QSettingsPreferences::watchFile() {
    // The baseline is taken before the watch starts, and also when there is no application object
    // and so no watcher.
    seen_ = storedTexts();
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    const QString file = file_;
    const QString folder = QFileInfo(file).absolutePath();
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // The folder sees the file created or renamed into place; the file sees writes in place.
    watcher_->addPath(folder);
    if (QFileInfo::exists(file)) {
        watcher_->addPath(file);
    }
    const auto changed = [this, file] {
        // A file replaced by a rename is a new file: watch it again.
        if (watcher_ && QFileInfo::exists(file) && !watcher_->files().contains(file)) {
            watcher_->addPath(file);
        }
        // One save can raise both the file and the folder signal; the second call then finds
        // nothing different from seen_ and notifies nobody.
        reloadFromOutside();
    };
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(), changed);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), changed);
}

std::map<QString, QString> QSettingsPreferences::storedTexts() const {
    std::map<QString, QString> texts;
    if (!settings_) {
        return texts;
    }
    for (const QString& key : settings_->allKeys()) {
        // Dates are compared as text down to the millisecond, so a change from 10:00:00.001 to
        // 10:00:00.002 is noticed.
        const QVariant stored = settings_->value(key);
        texts[key] = stored.typeId() == QMetaType::QDateTime ? stored.toDateTime().toString(Qt::ISODateWithMs)
                                                             : stored.toString();
    }
    return texts;
}

void QSettingsPreferences::reloadFromOutside() {
    std::map<QString, QString> now;
    // If the place is refused just now, the map stays empty and each key in seen_ is reported as
    // changed, since its default answers from here on.
    if (!refuseUnlessOurs()) {
        keepAsideIfUnreadable();
        settings_->sync();
        now = storedTexts();
    } else if (seen_.empty()) {
        return;
    }
    // With seen_ {a=1, b=2, d=5} and now {a=1, b=3, c=4}, the first loop collects b and c, the
    // second adds the vanished d, and a is left out.
    std::vector<std::string> changed;
    for (const auto& [key, text] : now) {
        if (const auto it = seen_.find(key); it == seen_.end() || it->second != text) {
            changed.push_back(key.toStdString());
        }
    }
    for (const auto& [key, text] : seen_) {
        if (now.find(key) == now.end()) {
            changed.push_back(key.toStdString());
        }
    }
    // Replaced before the observers run: one that calls set() refreshes seen_ itself, and
    // assigning the older map afterwards would undo that.
    seen_ = std::move(now);
    for (const std::string& key : changed) {
        notify(key);
    }
}

void QSettingsPreferences::registerDefaults(const std::map<std::string, PreferenceValue>& defaults) {
    // Merges into earlier defaults: a repeated key takes the new value, and keys not named here
    // keep theirs.
    for (const auto& [key, value] : defaults) {
        defaults_[key] = value;
    }
}

std::optional<PreferenceValue> QSettingsPreferences::value(const std::string& key) const {
    const QString name = QString::fromStdString(key);
    if (!settings_) {
        if (const auto it = memory_.find(key); it != memory_.end()) {
            return it->second;
        }
    } else if (settings_->contains(name)) {
        const QVariant stored = settings_->value(name);
        if (stored.typeId() == QMetaType::QDateTime) {
            const auto ms = stored.toDateTime().toMSecsSinceEpoch();
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        }
        // The text decides the type: "true" gives a bool, "1" the integer 1 rather than a bool,
        // and "1.5" fails toLongLong and falls through to the default.
        const QString text = stored.toString();
        if (text == QLatin1String("true") || text == QLatin1String("false")) {
            return text == QLatin1String("true");
        }
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok);
        if (ok) {
            return static_cast<std::int64_t>(number);
        }
        // Anything else was not written by us; the registered default answers.
    }
    if (const auto it = defaults_.find(key); it != defaults_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void QSettingsPreferences::set(const std::string& key, const PreferenceValue& value) {
    // A place that turned into a link since it was read is not written through.
    if (refuseUnlessOurs()) {
        memory_[key] = value;
        notify(key);
        return;
    }
    const QString name = QString::fromStdString(key);
    // Bools and integers are written as plain text that value() can tell apart again; dates go in
    // as QDateTime and come back typed.
    if (const bool* b = std::get_if<bool>(&value)) {
        settings_->setValue(name, *b ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        settings_->setValue(name, QString::number(static_cast<qlonglong>(*i)));
    } else if (const auto* d = std::get_if<std::chrono::system_clock::time_point>(&value)) {
        // Finer parts are cut off, so a time 1500.7 ms after the epoch reads back as 1500 ms.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d->time_since_epoch()).count();
        settings_->setValue(name, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    settings_->sync();
    // Refreshed before the watcher reports our own write, so that reload sees no difference and
    // observers hear of the change once.
    seen_ = storedTexts();
    notify(key);
}

void QSettingsPreferences::remove(const std::string& key) {
    if (refuseUnlessOurs()) {
        // With the in-memory value gone, value() falls back to the registered default, or to
        // nullopt if there is none.
        memory_.erase(key);
        notify(key);
        return;
    }
    settings_->remove(QString::fromStdString(key));
    settings_->sync();
    seen_ = storedTexts();
    notify(key);
}

Preferences::ObserverId QSettingsPreferences::addObserver(std::function<void(const std::string& key)> handler) {
    const ObserverId id = nextId_++;
    observers_.emplace(id, std::move(handler));
    return id;
}

void QSettingsPreferences::removeObserver(ObserverId id) {
    observers_.erase(id);
}

void QSettingsPreferences::notify(const std::string& key) {
    // The ids are copied first because erasing from the map while iterating over it could
    // invalidate the iterator. Each is looked up again before its call, so an observer removed
    // midway is skipped, and one added midway waits for the next change.
    std::vector<ObserverId> ids;
    for (const auto& [id, handler] : observers_) {
        ids.push_back(id);
    }
    // An observer may remove itself or others.
    for (const ObserverId id : ids) {
        if (const auto it = observers_.find(id); it != observers_.end() && it->second) {
            it->second(key);
        }
    }
}

} // namespace tavrin
