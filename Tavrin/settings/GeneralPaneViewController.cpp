/*
 * Builds a pane of four switches, a battery slider and a copy button, and keeps them in step with
 * the preferences, the login item and the updater. The constructor creates the controls once
 * without their real state; refresh() loads that state, and a handler per switch writes a click
 * back to the place refresh() reads. The application controller is fetched anew at each use and
 * may be null, as may the login, beep, pasteboard and system info ports. The percentage label is
 * set both in refresh() and in the slider's handler, so its format must change in both.
 */
#include "Tavrin/settings/GeneralPaneViewController.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/settings/DiagnosticsReport.h"
#include "Tavrin/settings/SettingsLayout.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/UmbraSwitch.h"
#include "Tavrin/updates/UpdaterController.h"
#include "core/BundleLocator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavrin {

using namespace SettingsLayout;

// The clamp runs on the 64-bit value before the cast, so a huge stored number becomes 50 instead
// of being cut to some other int. For example 3 gives 5, 73 gives 50, and 12 stays 12: nothing is
// rounded to a multiple of 5 here.
int GeneralPaneViewController::effectiveThreshold(std::int64_t stored) {
    if (stored == 0) {
        return 20;
    }
    return static_cast<int>(std::clamp<std::int64_t>(stored, 5, 50));
}

GeneralPaneViewController::GeneralPaneViewController(SettingsEnvironment& environment, QWidget* parent)
    : SettingsPane(environment, parent) {
    loginHelper_ = makeFootnote(QString::fromUtf8(kLoginHelperText));
    loginSwitch_ = new UmbraSwitch(QStringLiteral("Open at login"));
    staySwitch_ = new UmbraSwitch(QStringLiteral("Stay on after opening the lid"));
    batterySwitch_ = new UmbraSwitch(QStringLiteral("Disarm on low battery"));
    updateSwitch_ = new UmbraSwitch(QStringLiteral("Install updates automatically"));
    batterySlider_ = new QSlider(Qt::Horizontal);
    // Raises the slider's initial 0 to 5 and so emits valueChanged. The signal must still be
    // unconnected here, or building the pane would overwrite the stored threshold with 5.
    batterySlider_->setRange(5, 50);
    batterySlider_->setSingleStep(5);
    batterySlider_->setPageStep(5);
    batterySlider_->setTickInterval(5);
    batterySlider_->setTickPosition(QSlider::TicksBelow);
    batterySlider_->setFixedWidth(330);
    batterySlider_->setAccessibleName(QStringLiteral("Disarm on low battery threshold"));
    batteryValueLabel_ = makeLabel(QStringLiteral("20%"), 13, QFont::Normal, SettingsPalette::textPrimary());

    // clicked follows a user's click, after the check state has flipped, and not a setChecked()
    // call. The handlers can therefore read isChecked() as the new state, and refresh() can set
    // the switches without running them.
    connect(loginSwitch_, &QAbstractButton::clicked, this, &GeneralPaneViewController::toggleLogin);
    connect(staySwitch_, &QAbstractButton::clicked, this, &GeneralPaneViewController::toggleStay);
    connect(batterySwitch_, &QAbstractButton::clicked, this, &GeneralPaneViewController::toggleBattery);
    connect(updateSwitch_, &QAbstractButton::clicked, this, &GeneralPaneViewController::toggleUpdates);
    connect(batterySlider_, &QSlider::valueChanged, this, &GeneralPaneViewController::batterySliderMoved);

    // Widgets are created here without a parent; adding them to a layout hands them to the pane's
    // widget tree, which then deletes them.
    auto* sliderRow = new QWidget;
    auto* sliderLayout = new QHBoxLayout(sliderRow);
    sliderLayout->setContentsMargins(0, 0, 0, 0);
    sliderLayout->addWidget(batterySlider_, 0, Qt::AlignVCenter);
    sliderLayout->addStretch(1);
    sliderLayout->addWidget(batteryValueLabel_, 0, Qt::AlignVCenter);

    copyButton_ = makeLinkButton(QString::fromLatin1(kCopyTitle), [this] { copyDiagnostics(); });

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(26);
    stack->addWidget(
        makeSection(QStringLiteral("Startup"), {makeRow(QStringLiteral("Open at login"), loginSwitch_)}, loginHelper_));
    stack->addWidget(makeSection(
        QStringLiteral("Behavior"),
        {makeRow(QStringLiteral("Stay on after opening the lid"), staySwitch_),
         makeRow(QStringLiteral("Disarm on low battery"), batterySwitch_), sliderRow},
        makeFootnote(QStringLiteral("When armed on battery, Tavrin disarms at the set level so your Mac can sleep "
                                    "before the battery runs flat."))));
    stack->addWidget(makeSection(QStringLiteral("Updates"),
                                 {makeRow(QStringLiteral("Install updates automatically"), updateSwitch_)}));
    stack->addWidget(copyButton_, 0, Qt::AlignLeft);
    setContent(content);
}

GeneralPaneViewController::~GeneralPaneViewController() = default;

LoginItems::Status GeneralPaneViewController::loginStatus() const {
    return env_.loginItems != nullptr ? env_.loginItems->status() : LoginItems::Status::notFound;
}

// Shows what the system reports, not what was asked for. While approval is pending the switch is
// off and the helper text is visible.
void GeneralPaneViewController::showLoginStatus() {
    const LoginItems::Status status = loginStatus();
    loginSwitch_->setChecked(status == LoginItems::Status::enabled);
    loginHelper_->setVisible(status == LoginItems::Status::requiresApproval);
}

void GeneralPaneViewController::refresh() {
    Preferences& prefs = env_.preferences;
    showLoginStatus();
    staySwitch_->setChecked(prefs.boolValue(PreferenceKeys::staysArmed));
    SettingsActions* a = actions();
    updateSwitch_->setChecked(a != nullptr && a->updater().automaticChecks());
    // Must be set before the slider's enabling below, which reads this switch instead of the
    // preference.
    batterySwitch_->setChecked(prefs.boolValue(PreferenceKeys::lowBatteryDisarm));
    const int threshold = effectiveThreshold(prefs.integerValue(PreferenceKeys::lowBatteryDisarmPercent));
    {
        // Showing the stored value is not a move of the slider: nothing is written.
        const QSignalBlocker quiet(batterySlider_);
        // A stored 12 is shown as 12, since the blocked signal also keeps the snapping handler
        // from running. The label has to be set by hand for the same reason.
        batterySlider_->setValue(threshold);
    }
    batteryValueLabel_->setText(QStringLiteral("%1%").arg(threshold));
    loginSwitch_->setEnabled(true);
    staySwitch_->setEnabled(true);
    batterySwitch_->setEnabled(true);
    batterySlider_->setEnabled(batterySwitch_->isChecked());
}

// The wish is read first because showLoginStatus() then overwrites the switch with the actual
// status. After a refused request the switch thus falls back by itself, and the beep tells the
// user. Without a login item port the request counts as failed.
void GeneralPaneViewController::toggleLogin() {
    const bool wanted = loginSwitch_->isChecked();
    bool ok = false;
    if (env_.loginItems != nullptr) {
        ok = wanted ? env_.loginItems->registerItem() : env_.loginItems->unregisterItem();
    }
    showLoginStatus();
    if (!ok && env_.beep != nullptr) {
        env_.beep->beep();
    }
}

void GeneralPaneViewController::toggleStay() {
    env_.preferences.set(PreferenceKeys::staysArmed, staySwitch_->isChecked());
}

void GeneralPaneViewController::toggleBattery() {
    const bool on = batterySwitch_->isChecked();
    env_.preferences.set(PreferenceKeys::lowBatteryDisarm, on);
    batterySlider_->setEnabled(on);
}

// Checks and downloads are switched together, while refresh() reads back the checks alone.
void GeneralPaneViewController::toggleUpdates() {
    if (SettingsActions* a = actions()) {
        const bool on = updateSwitch_->isChecked();
        a->updater().setAutomaticChecks(on);
        a->updater().setAutomaticDownloads(on);
    }
}

void GeneralPaneViewController::batterySliderMoved(int value) {
    // Only the tick marks are values: 5, 10 ... 50.
    const int snapped = std::clamp(static_cast<int>(std::lround(value / 5.0)) * 5, 5, 50);
    if (snapped != value) {
        // setValue() calls this handler again with the snapped value, and that inner call does the
        // saving and labelling; hence the return. A move to 12 gives 2.4, rounded to 2, so 10; a
        // move to 13 gives 2.6, rounded to 3, so 15. A multiple of 5 snaps to itself, so the
        // recursion ends after one step.
        batterySlider_->setValue(snapped);
        return;
    }
    env_.preferences.set(PreferenceKeys::lowBatteryDisarmPercent, static_cast<std::int64_t>(snapped));
    batteryValueLabel_->setText(QStringLiteral("%1%").arg(snapped));
}

// Outside a bundle both version fields stay unset, which the report prints as "?". A missing
// system info port or log reader gives empty strings, so a report can be composed in any case.
std::string GeneralPaneViewController::diagnosticsReport() const {
    std::optional<std::string> version;
    std::optional<std::string> build;
    if (!env_.bundle.empty()) {
        version = BundleLocator::infoString(env_.bundle, "CFBundleShortVersionString");
        build = BundleLocator::infoString(env_.bundle, "CFBundleVersion");
    }
    const std::string os = env_.systemInfo != nullptr ? env_.systemInfo->osVersionString() : std::string();
    const std::string model = env_.systemInfo != nullptr ? env_.systemInfo->modelString() : std::string();
    const std::string tail = env_.recentTail ? env_.recentTail(kDiagnosticsTailBytes) : std::string();
    return DiagnosticsReport::compose(version, build, os, model, tail);
}

void GeneralPaneViewController::copyDiagnostics() {
    if (env_.pasteboard != nullptr) {
        env_.pasteboard->setText(diagnosticsReport());
    }
    copyButton_->setText(QStringLiteral("Copied"));
    // The callback holds a guarded pointer and not the pane: if the button is deleted within the
    // 1.5 s, the pointer turns null and the reset does nothing.
    QPointer<QPushButton> button(copyButton_);
    // Each press schedules its own reset; the first one still restores the title 1.5 s after the first press.
    titleResets_.emplace_back(env_.scheduler, env_.scheduler.after(std::chrono::milliseconds(1500), [button] {
        if (button) {
            button->setText(QString::fromLatin1(kCopyTitle));
        }
    }));
}

} // namespace tavrin
