#include "Tavrin/settings/SettingsTabViewController.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/settings/AboutPaneViewController.h"
#include "Tavrin/settings/GeneralPaneViewController.h"
#include "Tavrin/settings/GesturePaneViewController.h"
#include "Tavrin/settings/SettingsLayout.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/SettingsSymbols.h"
#include "Tavrin/settings/UmbraTabButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QWindow>

namespace tavrin {

namespace {

// Brings a widget's layouts up to date from the innermost out. A change deep inside (a note shown or hidden)
// otherwise reaches the outer layouts only through events posted one level at a time, and a size taken before
// they have run is the old one.
void activateLayouts(QWidget* widget) {
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            activateLayouts(child);
        }
    }
    if (QLayout* layout = widget->layout()) {
        layout->activate();
    }
}

} // namespace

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
        const QPixmap symbol = SettingsSymbols::image(tab.symbol, tab.fallback, UmbraTabButton::kSymbolSize, Qt::white);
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
    tabBar_->move((width() - tabBar_->width()) / 2, titleBand_ ? 40 : 40 - SettingsLayout::kTitleBand);
}

void SettingsTabViewController::showPane(int index) {
    if (index != selected_) {
        panes_[static_cast<std::size_t>(selected_)]->hide();
        selected_ = index;
        panes_[static_cast<std::size_t>(selected_)]->show();
    }
    for (std::size_t i = 0; i < tabButtons_.size(); ++i) {
        tabButtons_[i]->setSelectedTab(static_cast<int>(i) == selected_);
    }
    tabBar_->raise();
}

void SettingsTabViewController::selectTab(int index) {
    if (index < 0 || index >= tabCount()) {
        return;
    }
    showPane(index);
    env_.preferences.set(PreferenceKeys::settingsSelectedTab, static_cast<std::int64_t>(index));
    resizeWindowToSelectedPane();
}

void SettingsTabViewController::selectStoredTab() {
    const std::int64_t stored = env_.preferences.integerValue(PreferenceKeys::settingsSelectedTab);
    if (stored >= 0 && stored < tabCount()) {
        showPane(static_cast<int>(stored));
    }
}

void SettingsTabViewController::prepareToShow() {
    if (tabCount() == 0) {
        return;
    }
    selectStoredTab();
    panes_[static_cast<std::size_t>(selected_)]->prepareToShow();
}

void SettingsTabViewController::setTranslucent(bool translucent) {
    translucent_ = translucent;
    update();
}

// A title bar drawn by a window manager shows as a top frame margin of its height (a plain border is a few pixels).
void SettingsTabViewController::applyTitleBand() {
    const QWindow* handle = window() != nullptr ? window()->windowHandle() : nullptr;
    const bool band = handle == nullptr || handle->frameMargins().top() < SettingsLayout::kTitleBand / 2;
    if (band == titleBand_) {
        return;
    }
    titleBand_ = band;
    for (SettingsPane* pane : panes_) {
        pane->setTitleBand(band);
    }
    placeTabBar();
    resizeWindowToSelectedPane();
}

bool SettingsTabViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        applyTitleBand();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsTabViewController::showEvent(QShowEvent* event) {
    // The window manager's frame is known once the window is up, and may come later: its moves tell.
    if (QWidget* w = window(); w != this && w != watchedWindow_) {
        if (watchedWindow_ != nullptr) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    selectStoredTab();
    QWidget::showEvent(event);
    resizeWindowToSelectedPane();
}

// A pane that is not in a layout of ours posts its layout changes here: a note shown or hidden inside it.
bool SettingsTabViewController::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        resizeWindowToSelectedPane();
    }
    return handled;
}

void SettingsTabViewController::resizeWindowToSelectedPane() {
    QWidget* w = window();
    if (w == nullptr || w == this || selected_ < 0 || selected_ >= tabCount()) {
        return;
    }
    SettingsPane* pane = panes_[static_cast<std::size_t>(selected_)];
    activateLayouts(pane);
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
    QColor material = SettingsPalette::windowMaterial();
    if (!translucent_) {
        material.setAlpha(255);
    }
    p.fillRect(rect(), material);
}

} // namespace tavrin
