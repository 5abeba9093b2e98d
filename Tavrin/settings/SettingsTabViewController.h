#pragma once

#include "Tavrin/settings/SettingsEnvironment.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace tavrin {

class SettingsPane;
class UmbraTabButton;

// The settings window's content: its own tab bar ("Arming", "General", "About") over the selected pane. The
// selection is stored in "settingsSelectedTab" on every change and read when the view is about to show; the
// window grows and shrinks from the bottom to the selected pane, also whenever that pane's layout changes (a note
// that appears or goes while it is shown).
class SettingsTabViewController final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTabViewController(SettingsEnvironment& environment, QWidget* parent = nullptr);

    int selectedIndex() const { return selected_; }
    void selectTab(int index);
    int tabCount() const { return static_cast<int>(panes_.size()); }
    const std::vector<UmbraTabButton*>& tabButtons() const { return tabButtons_; }
    SettingsPane* pane(int index) const { return panes_.at(static_cast<std::size_t>(index)); }
    int tabSpacing() const;
    // The tab bar's spacing for a number of tabs: 22 up to four, 14 from five.
    static int tabSpacingFor(int tabs) { return tabs <= 4 ? 22 : 14; }
    void resizeWindowToSelectedPane();
    // Before the window shows: selects the stored tab (when it is a valid index; anything else leaves the current
    // one) and readies its pane, so that the window is sized and placed for what it will show.
    void prepareToShow();
    // A translucent window shows the material as it is; an opaque one at full strength, as it shows anyway.
    void setTranslucent(bool translucent);
    // Whether the band under a transparent title bar is kept: not where a window manager draws a title bar of
    // its own above the content.
    bool hasTitleBand() const { return titleBand_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTabBar();
    void showPane(int index);
    void applyTitleBand();
    void selectStoredTab();

    SettingsEnvironment& env_;
    std::vector<SettingsPane*> panes_;
    std::vector<UmbraTabButton*> tabButtons_;
    QWidget* tabBar_ = nullptr;
    QHBoxLayout* tabLayout_ = nullptr;
    int selected_ = 0;
    bool translucent_ = false;
    bool titleBand_ = true;
    QWidget* watchedWindow_ = nullptr;
};

} // namespace tavrin
