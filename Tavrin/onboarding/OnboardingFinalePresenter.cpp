/*
 * Puts a popover up beside the status button and takes it down by timer, by call or on
 * destruction. present() asks the anchor for the button's frame, finds a screen for it, then
 * places and shows a new popover and starts its timer. The popover has no parent, so dismiss() is
 * what deletes it.
 */
#include "Tavrin/onboarding/OnboardingFinalePresenter.h"

#include "Tavrin/app/StatusItemAnchoring.h"

#include <QApplication>
#include <QScreen>

#include <utility>

namespace tavrin {

OnboardingFinalePresenter::OnboardingFinalePresenter(std::function<StatusItemAnchoring*()> anchor, Scheduler& scheduler,
                                                     std::filesystem::path resourcesDirectory)
    : anchor_(std::move(anchor)), scheduler_(scheduler), resources_(std::move(resourcesDirectory)) {}

OnboardingFinalePresenter::~OnboardingFinalePresenter() {
    dismiss();
}

void OnboardingFinalePresenter::present() {
    if (popover_ && popover_->isVisible()) {
        return;
    }
    // One the window system closed behind our back is done with.
    dismiss();
    const StatusItemAnchoring* anchor = anchor_ ? anchor_() : nullptr;
    if (anchor == nullptr) {
        return;
    }
    const std::optional<QRect> button = anchor->statusButtonFrame();
    if (!button) {
        return;
    }
    std::optional<QRect> screen;
    for (const QRect& frame : anchor->screenFrames()) {
        if (frame.intersects(*button)) {
            screen = frame;
            break;
        }
    }
    if (!screen) {
        return;
    }
    // Kept inside the screen the window system shows it on, when it knows one there.
    if (const QScreen* shownOn = QGuiApplication::screenAt(button->center())) {
        screen = shownOn->geometry();
    }
    auto* popover = new OnboardingFinalePopover(resources_);
    // Read before show(), while the window that had the keyboard is still the active one.
    popover->setKeyWindow(QApplication::activeWindow());
    popover->place(*button, *screen);
    popover->show();
    popover_ = popover;
    QPointer<OnboardingFinalePresenter> self(this);
    lifetime_ = Timer(scheduler_, scheduler_.after(kLifetime, [self] {
        if (self) {
            // The timer has already fired, so its handle is let go before dismiss() resets it.
            self->lifetime_.release();
            self->dismiss();
        }
    }));
}

void OnboardingFinalePresenter::dismiss() {
    lifetime_.reset();
    if (OnboardingFinalePopover* popover = popover_.data()) {
        // Forgotten before hide(), so a call that comes back here finds nothing to close;
        // deleteLater() lets events in progress finish first.
        popover_.clear();
        popover->hide();
        popover->deleteLater();
    }
}

} // namespace tavrin
