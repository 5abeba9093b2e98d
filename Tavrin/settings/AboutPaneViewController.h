#pragma once

#include "Tavrin/settings/SettingsPane.h"

class QLabel;
class QPushButton;

namespace tavrin {

// "About": the icon, name, version, description and three links (the web site, a manual update check, the
// walkthrough again), and the small print.
class AboutPaneViewController final : public SettingsPane {
    Q_OBJECT
public:
    explicit AboutPaneViewController(SettingsEnvironment& environment, QWidget* parent = nullptr);

    void refresh() override {}

    // "Version {CFBundleShortVersionString}", "0" when the bundle or the key is missing.
    QString versionText() const;
    // https:// followed by the host alone; invalid: none.
    QUrl siteUrl() const;
    QPushButton* guideButton() const { return guideButton_; }

private:
    void openSite();
    void checkForUpdates();
    void showGuide();

    QPushButton* guideButton_ = nullptr;
};

} // namespace tavrin
