#include "Tavrin/settings/SettingsTabViewController.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/settings/AboutPaneViewController.h"
#include "Tavrin/settings/GeneralPaneViewController.h"
#include "Tavrin/settings/GesturePaneViewController.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsSymbols.h"
#include "Tavrin/settings/UmbraTabButton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavrin {

SettingsTabViewController::SettingsTabViewController(SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), env_(environment) {
    setAutoFillBackground(false);
    if (!env_.actions || env_.actions() == nullptr) {
        return; // no application controller: no tabs
    }
    struct Tab {
        const char* label;
        const char* symbol;
        const char* fallback;
        SettingsPane* pane;
    };
    const Tab tabs[] = {
        {"Arming", "macbook", "slider.horizontal.3", new GesturePaneViewController(env_, this)},
        {"General", "gearshape", "gear", new GeneralPaneViewController(env_, this)},
        {"About", "info.circle", "questionmark.circle", new AboutPaneViewController(env_, this)},
    };
    tabBar_ = new QWidget(this);
    tabLayout_ = new QHBoxLayout(tabBar_);
    tabLayout_->setContentsMargins(0, 0, 0, 0);
    tabLayout_->setSpacing(tabSpacingFor(static_cast<int>(std::size(tabs))));
    for (const Tab& tab : tabs) {
        const int index = static_cast<int>(panes_.size());
        panes_.push_back(tab.pane);
        tab.pane->hide();
        const QPixmap symbol = SettingsSymbols::image(tab.symbol, tab.fallback, 12, Qt::white);
        auto* button = new UmbraTabButton(QString::fromLatin1(tab.label), QIcon(symbol), tabBar_);
        connect(button, &QAbstractButton::clicked, this, [this, index] { selectTab(index); });
        tabButtons_.push_back(button);
        tabLayout_->addWidget(button);
    }
    for (std::size_t i = 0; i < tabButtons_.size(); ++i) {
        tabButtons_[i]->setSelectedTab(static_cast<int>(i) == selected_);
    }
    panes_[0]->show();
    tabBar_->raise();
    placeTabBar();
}

int SettingsTabViewController::tabSpacing() const {
    return tabLayout_ != nullptr ? tabLayout_->spacing() : 0;
}

void SettingsTabViewController::placeTabBar() {
    if (tabBar_ == nullptr) {
        return;
    }
    tabBar_->adjustSize();
    tabBar_->move((width() - tabBar_->width()) / 2, 40);
}

void SettingsTabViewController::selectTab(int index) {
    if (index < 0 || index >= tabCount()) {
        return;
    }
    if (index != selected_) {
        panes_[static_cast<std::size_t>(selected_)]->hide();
        selected_ = index;
        panes_[static_cast<std::size_t>(selected_)]->show();
    }
    env_.preferences.set(PreferenceKeys::settingsSelectedTab, static_cast<std::int64_t>(index));
    for (std::size_t i = 0; i < tabButtons_.size(); ++i) {
        tabButtons_[i]->setSelectedTab(static_cast<int>(i) == selected_);
    }
    tabBar_->raise();
    resizeWindowToSelectedPane();
}

void SettingsTabViewController::showEvent(QShowEvent* event) {
    const std::int64_t stored = env_.preferences.integerValue(PreferenceKeys::settingsSelectedTab);
    // Only a valid index selects; anything else leaves the current tab.
    if (stored >= 0 && stored < tabCount() && stored != selected_) {
        panes_[static_cast<std::size_t>(selected_)]->hide();
        selected_ = static_cast<int>(stored);
        panes_[static_cast<std::size_t>(selected_)]->show();
        for (std::size_t i = 0; i < tabButtons_.size(); ++i) {
            tabButtons_[i]->setSelectedTab(static_cast<int>(i) == selected_);
        }
    }
    QWidget::showEvent(event);
    resizeWindowToSelectedPane();
}

void SettingsTabViewController::resizeWindowToSelectedPane() {
    QWidget* w = window();
    if (w == nullptr || w == this || selected_ < 0 || selected_ >= tabCount()) {
        return;
    }
    SettingsPane* pane = panes_[static_cast<std::size_t>(selected_)];
    pane->adjustSize();
    const QSize fitting = pane->sizeHint();
    if (fitting.width() <= 1 || fitting.height() <= 1) {
        return;
    }
    // Resizing keeps the frame's top-left corner, so the title bar stays and the window grows downwards.
    pane->setGeometry(QRect(QPoint(0, 0), fitting));
    w->setFixedSize(fitting);
    placeTabBar();
    update();
}

void SettingsTabViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTabBar();
}

void SettingsTabViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SettingsPalette::windowMaterial());
}

} // namespace tavrin
