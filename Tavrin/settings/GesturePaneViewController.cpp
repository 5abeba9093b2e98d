/*
 * Builds the switches for the ways of arming and for the closing animation, plus a notice card
 * where the lid angle cannot be used. The constructor decides once whether that card exists;
 * refresh() later loads the switches, then their enabling, then the shortcut note. A click stores
 * its preference or goes to the application controller, after which the enabling is worked out
 * again. The controller is fetched on each use and may be null: the switches then show off, and
 * clicks store nothing.
 */
#include "Tavrin/settings/GesturePaneViewController.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/settings/SettingsLayout.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsSymbols.h"
#include "Tavrin/settings/UmbraSwitch.h"
#include "UmbraKit/sensing/LidProgressDriver.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrin {

using namespace SettingsLayout;

GesturePaneViewController::GesturePaneViewController(SettingsEnvironment& environment, QWidget* parent)
    : SettingsPane(environment, parent) {
    shortcutHelper_ = makeFootnote(shortcutNote());
    // An explicit hide survives the parent being shown, so the note stays out of sight until
    // applyShortcutNote() finds a reason for it.
    shortcutHelper_->hide();
    lidCloseSwitch_ = new UmbraSwitch(QStringLiteral("Option + close lid"));
    rightClickSwitch_ = new UmbraSwitch(QStringLiteral("Right-click menu bar icon"));
    // One string serves both the switch and its visible row label, so the two cannot drift apart
    // when the key names differ.
    const QString shortcutRow = QStringLiteral("Keyboard shortcut  ") + shortcutText(env_.pcKeyNames);
    shortcutSwitch_ = new UmbraSwitch(shortcutRow);
    animationSwitch_ = new UmbraSwitch(QStringLiteral("Play the closing animation"));
    connect(lidCloseSwitch_, &QAbstractButton::clicked, this, &GesturePaneViewController::toggleLidClose);
    connect(rightClickSwitch_, &QAbstractButton::clicked, this, &GesturePaneViewController::toggleRightClick);
    connect(shortcutSwitch_, &QAbstractButton::clicked, this, &GesturePaneViewController::toggleShortcut);
    connect(animationSwitch_, &QAbstractButton::clicked, this, &GesturePaneViewController::toggleAnimation);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(26);
    // A null controller counts as no tilt support too. Its reason is then empty, so the card falls
    // back to the Mac wording.
    if (!tiltSupported()) {
        hasNoticeCard_ = true;
        auto* notice = new QWidget;
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(9);
        auto* icon = new QLabel;
        icon->setPixmap(SettingsSymbols::image("info.circle", "questionmark.circle", 16,
                                               SettingsPalette::textSecondary(), env_.resourcesDirectory));
        icon->setAccessibleName(QStringLiteral("info.circle"));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        // A back end that knows why (a session that hides the keyboard, no sensor Linux exposes) says so.
        SettingsActions* a = actions();
        const std::string reason = a != nullptr ? a->gestureUnavailableReason() : std::string();
        texts->addWidget(makeLabel(reason.empty() ? QStringLiteral("Not supported on this Mac")
                                                  : QStringLiteral("Not available here"),
                                   13, QFont::DemiBold, SettingsPalette::textPrimary()));
        // The width leaves room for the icon: the card is 412 wide with insets of 14, which leaves
        // 384, and a 16 icon with a spacing of 9 brings that to 359.
        noticeText_ =
            makeFootnote(reason.empty() ? QStringLiteral("Option + lid close needs a Mac with a lid-angle sensor. "
                                                         "Right-click arming and the keyboard shortcut still work.")
                                        : QString::fromStdString(reason),
                         358);
        texts->addWidget(noticeText_);
        row->addLayout(texts, 1);
        stack->addWidget(makeCard({notice}));
    }
    stack->addWidget(makeSection(QStringLiteral("Arm with"),
                                 {makeRow(QStringLiteral("Option + close lid"), lidCloseSwitch_),
                                  makeRow(QStringLiteral("Right-click menu bar icon"), rightClickSwitch_),
                                  makeRow(shortcutRow, shortcutSwitch_)},
                                 shortcutHelper_));
    stack->addWidget(makeSection(QStringLiteral("Animation"),
                                 {makeRow(QStringLiteral("Play the closing animation"), animationSwitch_)}));
    setContent(content);
}

QString GesturePaneViewController::shortcutText(bool pcKeyNames) {
    return pcKeyNames ? QStringLiteral("Ctrl+Alt+Super+L") : QStringLiteral("\u2303\u2325\u2318L");
}

QString GesturePaneViewController::shortcutNote() const {
    return QString::fromUtf8(kShortcutNote).arg(shortcutText(env_.pcKeyNames));
}

// Asked anew on each call, so the lid and animation switches follow the controller's current
// answer, although the notice card does not.
bool GesturePaneViewController::tiltSupported() const {
    SettingsActions* a = actions();
    return a != nullptr && a->isTiltSupported();
}

// The lid switch shows off without tilt support even if its preference is on; the stored value is
// left alone. The animation switch still shows its stored value in that case, but disabled.
void GesturePaneViewController::refresh() {
    const bool present = actions() != nullptr;
    Preferences& prefs = env_.preferences;
    rightClickSwitch_->setChecked(present && prefs.boolValue(PreferenceKeys::armWithRightClick));
    shortcutSwitch_->setChecked(present && prefs.boolValue(PreferenceKeys::armWithShortcut));
    animationSwitch_->setChecked(present && prefs.boolValue(PreferenceKeys::playCloseAnimation));
    lidCloseSwitch_->setChecked(tiltSupported() && prefs.boolValue(PreferenceKeys::gestureEnabled));
    applyEnabling();
    applyShortcutNote();
}

// Right-click and the shortcut need no sensor, so they stay enabled; the lid and animation
// switches depend on tilt support.
void GesturePaneViewController::applyEnabling() {
    rightClickSwitch_->setEnabled(true);
    shortcutSwitch_->setEnabled(true);
    const bool tilt = tiltSupported();
    lidCloseSwitch_->setEnabled(tilt);
    animationSwitch_->setEnabled(tilt);
}

// The note appears when the shortcut is wanted but not held. Its text is chosen even while it
// stays hidden. Without a controller the note keeps its last state.
void GesturePaneViewController::applyShortcutNote() {
    SettingsActions* a = actions();
    if (a == nullptr) {
        return;
    }
    // Asking retries the registration.
    const bool on = env_.preferences.boolValue(PreferenceKeys::armWithShortcut);
    // The order of the operands matters: with the preference off the controller is not asked, so
    // no registration is attempted for a shortcut the user does not want.
    const bool registered = on && a->isShortcutRegistered();
    // Not another program's doing when the desktop has no global shortcuts at all.
    shortcutHelper_->setText(a->isShortcutUnavailable() ? QString::fromUtf8(kShortcutUnavailableNote) : shortcutNote());
    shortcutHelper_->setVisible(on && !registered);
}

// The preference keeps the choice, and the driver, when there is one, is told directly so that the
// change takes effect without waiting for a restart. Without a controller neither happens.
void GesturePaneViewController::toggleLidClose() {
    if (SettingsActions* a = actions()) {
        const bool on = lidCloseSwitch_->isChecked();
        env_.preferences.set(PreferenceKeys::gestureEnabled, on);
        if (umbra::LidProgressDriver* driver = a->lidDriver()) {
            driver->setEnabled(on);
        }
    }
    applyEnabling();
}

void GesturePaneViewController::toggleRightClick() {
    if (actions() != nullptr) {
        env_.preferences.set(PreferenceKeys::armWithRightClick, rightClickSwitch_->isChecked());
    }
    applyEnabling();
}

// The controller carries out the change, and the pane writes no preference itself.
// applyShortcutNote() reads the stored preference and the registration, not the switch, so it has
// to run after setShortcutEnabled().
void GesturePaneViewController::toggleShortcut() {
    if (SettingsActions* a = actions()) {
        a->setShortcutEnabled(shortcutSwitch_->isChecked());
        applyEnabling();
        applyShortcutNote();
    }
    applyEnabling();
}

// Stores the choice without telling the lid driver, unlike toggleLidClose().
void GesturePaneViewController::toggleAnimation() {
    if (actions() != nullptr) {
        env_.preferences.set(PreferenceKeys::playCloseAnimation, animationSwitch_->isChecked());
    }
    applyEnabling();
}

} // namespace tavrin
