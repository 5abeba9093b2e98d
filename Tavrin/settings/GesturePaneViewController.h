#pragma once

#include "Tavrin/settings/SettingsPane.h"

class QLabel;

namespace tavrin {

class UmbraSwitch;

// "Arming": which triggers may arm (Option + close lid, right-click, the shortcut) and whether the closing animation
// plays. The lid switch acts on the running lid driver at once; the shortcut switch registers the hot key and
// explains when another program holds it.
class GesturePaneViewController final : public SettingsPane {
    Q_OBJECT
public:
    // %1: the shortcut as this keyboard names it.
    static constexpr auto kShortcutNote =
        "Another app is already using %1, so the shortcut can't arm Tavrin right now.";
    // Control-Option-Command-L: the Mac's symbols, or a PC keyboard's names (Command is its Ctrl, Control its Super).
    static QString shortcutText(bool pcKeyNames);
    static constexpr auto kShortcutUnavailableNote =
        "This desktop gives applications no global shortcuts, so the shortcut can't arm Tavrin here.";

    explicit GesturePaneViewController(SettingsEnvironment& environment, QWidget* parent = nullptr);

    QString shortcutNote() const;

    void refresh() override;

    UmbraSwitch* lidCloseSwitch() const { return lidCloseSwitch_; }
    UmbraSwitch* rightClickSwitch() const { return rightClickSwitch_; }
    UmbraSwitch* shortcutSwitch() const { return shortcutSwitch_; }
    UmbraSwitch* animationSwitch() const { return animationSwitch_; }
    QLabel* shortcutHelper() const { return shortcutHelper_; }
    bool hasNoticeCard() const { return hasNoticeCard_; }
    // The notice card's explanation, null without the card.
    QLabel* noticeText() const { return noticeText_; }

private:
    void toggleLidClose();
    void toggleRightClick();
    void toggleShortcut();
    void toggleAnimation();
    void applyEnabling();
    void applyShortcutNote();
    bool tiltSupported() const;

    UmbraSwitch* rightClickSwitch_ = nullptr;
    UmbraSwitch* shortcutSwitch_ = nullptr;
    UmbraSwitch* lidCloseSwitch_ = nullptr;
    UmbraSwitch* animationSwitch_ = nullptr;
    QLabel* shortcutHelper_ = nullptr;
    QLabel* noticeText_ = nullptr;
    bool hasNoticeCard_ = false;
};

} // namespace tavrin
