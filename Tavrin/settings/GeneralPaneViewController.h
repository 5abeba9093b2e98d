#pragma once

#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/settings/SettingsPane.h"

#include <vector>

class QLabel;
class QPushButton;
class QSlider;

namespace tavrin {

class UmbraSwitch;

// "General": open at login, stay armed after opening the lid, the low-battery safety and its threshold, automatic
// updates, and the diagnostics report for support. Every control but the login item and the update switch is a
// plain preference; the pane never arms or disarms.
class GeneralPaneViewController final : public SettingsPane {
    Q_OBJECT
public:
    static constexpr auto kLoginHelperText = "Approve Tavrin in System Settings \u203a General \u203a Login Items.";
    static constexpr auto kCopyTitle = "Copy diagnostics for support";
    static constexpr std::size_t kDiagnosticsTailBytes = 16384;

    explicit GeneralPaneViewController(SettingsEnvironment& environment, QWidget* parent = nullptr);
    ~GeneralPaneViewController() override;

    void refresh() override;

    // A stored 0 means 20; below 5 means 5; above 50 means 50.
    static int effectiveThreshold(std::int64_t stored);

    UmbraSwitch* loginSwitch() const { return loginSwitch_; }
    UmbraSwitch* staySwitch() const { return staySwitch_; }
    UmbraSwitch* updateSwitch() const { return updateSwitch_; }
    UmbraSwitch* batterySwitch() const { return batterySwitch_; }
    QSlider* batterySlider() const { return batterySlider_; }
    QLabel* batteryValueLabel() const { return batteryValueLabel_; }
    QLabel* loginHelper() const { return loginHelper_; }
    QPushButton* copyButton() const { return copyButton_; }
    // The report as it would be copied now.
    std::string diagnosticsReport() const;

private:
    void toggleLogin();
    void toggleStay();
    void toggleBattery();
    void toggleUpdates();
    void batterySliderMoved(int value);
    void copyDiagnostics();
    LoginItems::Status loginStatus() const;
    void showLoginStatus();

    UmbraSwitch* loginSwitch_ = nullptr;
    UmbraSwitch* staySwitch_ = nullptr;
    UmbraSwitch* updateSwitch_ = nullptr;
    UmbraSwitch* batterySwitch_ = nullptr;
    QSlider* batterySlider_ = nullptr;
    QLabel* batteryValueLabel_ = nullptr;
    QLabel* loginHelper_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    std::vector<Timer> titleResets_;
};

} // namespace tavrin
