/*
 * Runs the sheet through hidden, presented and fading, and watches for progress that stops coming.
 * present() places the window and starts the view at 0, noteProgress() then steers it, and a
 * cancel begins the fade. Disarms and the stale timer lead into that same fade, and sheet_ keeps
 * it from starting twice. The surface's idle report ends the cycle in handleIdle(), which hides
 * the window.
 */
#include "Tavrin/overlay/UmbraOverlay.h"

#include <algorithm>

namespace tavrin {

UmbraOverlay::UmbraOverlay(Dependencies deps)
    : clock_(deps.clock), scheduler_(deps.scheduler), screens_(deps.screens), surface_(std::move(deps.surface)) {
    // The surface and the registration are owned here and end with the overlay, so their callbacks may use it.
    if (surface_) {
        surface_->setOnIdle([this] { handleIdle(); });
    }
    if (screens_) {
        screenObserver_ = screens_->observeChanges([this] { screenParametersChanged(); });
    }
    if (deps.armState) {
        armStateObserver_ = deps.armState->observeArmState([this](const ArmState& state) {
            if (!state.armed) {
                withdraw();
            }
        });
    }
}

UmbraOverlay::~UmbraOverlay() {
    // Ends the sources of callbacks before the members they use are destroyed.
    staleWatchdog_.reset();
    armStateObserver_.reset();
    screenObserver_.reset();
    if (surface_) {
        surface_->setOnIdle(nullptr);
    }
}

std::optional<ScreenInfo> UmbraOverlay::builtInScreen() const {
    if (!screens_) {
        return std::nullopt;
    }
    for (const ScreenInfo& screen : screens_->screens()) {
        if (screen.builtIn) {
            return screen;
        }
    }
    return std::nullopt;
}

void UmbraOverlay::noteProgress(double progress) {
    // Noted before the surface check, so the watch also works without a surface and during a fade.
    lastProgressAt_ = clock_.uptime();
    // A sheet on its way out stays on it, even while a gesture still reports progress.
    if (surface_ && sheet_ != Sheet::fading) {
        surface_->setTarget(progress);
    }
}

void UmbraOverlay::prepareWindow() {
    if (!surface_) {
        return;
    }
    const auto screen = builtInScreen();
    // A screen with no area (a bad report) gets no window either.
    if (!screen || screen->frame.width <= 0 || screen->frame.height <= 0) {
        return;
    }
    if (!surface_->hasWindow()) {
        surface_->createWindow(*screen);
    }
    if (surface_->windowFrame() != screen->frame) {
        surface_->setWindowFrame(*screen, false);
    }
    surface_->setShapedToSheet(!screens_->showsTranslucentWindows());
}

void UmbraOverlay::present() {
    prepareWindow();
    if (!surface_) {
        return;
    }
    sheet_ = Sheet::presented;
    // The jump comes before the window is brought to the front, so the sheet does not appear where
    // the previous presentation left it.
    surface_->jump(0);
    surface_->setRenderingActive(true);
    if (surface_->hasWindow()) {
        surface_->orderFront();
    }
}

void UmbraOverlay::cancelSmoothly(double fadeSeconds) {
    if (!surface_ || sheet_ != Sheet::presented) {
        return;
    }
    // Set before the call, so an idle report made inside it would leave the sheet hidden rather
    // than fading.
    sheet_ = Sheet::fading;
    surface_->cancelSmoothly(fadeSeconds);
}

void UmbraOverlay::withdraw() {
    stopStaleWatchdog();
    cancelSmoothly(kCancelFadeSeconds);
}

void UmbraOverlay::setRenderingActive(bool on) {
    if (surface_) {
        surface_->setRenderingActive(on);
    }
}

void UmbraOverlay::restartStaleWatchdog() {
    lastProgressAt_ = clock_.uptime();
    staleWatchdog_.reset();
    // A third of the stale interval, capped at 0.5 s: 3 s gives 0.5 s and 0.6 s gives 0.2 s. The
    // floor of 1000 microseconds below keeps a zero or tiny interval from yielding a zero period.
    const double period = std::min(staleInterval_ / 3.0, 0.5);
    const auto interval =
        std::max(std::chrono::microseconds{1000},
                 std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(period)));
    staleWatchdog_ = Timer(scheduler_, scheduler_.every(interval, [this] { checkStale(); }));
}

void UmbraOverlay::stopStaleWatchdog() {
    staleWatchdog_.reset();
}

void UmbraOverlay::checkStale() {
    // In doubles: "never" is the most negative time, which an integer subtraction would overflow.
    const double silence =
        std::chrono::duration<double>(clock_.uptime()).count() - std::chrono::duration<double>(lastProgressAt_).count();
    if (silence <= staleInterval_) {
        return;
    }
    // Stopped first, so one stall is reported once; onStalled_ runs last, so a watch it restarts
    // stays running.
    stopStaleWatchdog();
    if (windowVisible()) {
        cancelSmoothly(kCancelFadeSeconds);
    }
    if (onStalled_) {
        onStalled_();
    }
}

void UmbraOverlay::handleIdle() {
    sheet_ = Sheet::hidden;
    stopStaleWatchdog();
    if (surface_) {
        surface_->setRenderingActive(false);
        if (surface_->hasWindow()) {
            surface_->orderOut();
        }
    }
}

void UmbraOverlay::screenParametersChanged() {
    // A hidden window can wait, since present() fits it to the screen again through
    // prepareWindow().
    if (!surface_ || !surface_->windowVisible() || !surface_->renderingActive()) {
        return;
    }
    const auto screen = builtInScreen();
    if (!screen || screen->frame.width <= 0 || screen->frame.height <= 0) {
        return;
    }
    if (surface_->windowFrame() != screen->frame) {
        surface_->setWindowFrame(*screen, true);
    }
}

} // namespace tavrin
