#pragma once

#include "Tavrin/automation/ArmStateOwner.h"
#include "Tavrin/overlay/OverlaySurface.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/Screens.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// The closing sheet on the built-in display, and the watch on the stream of close progress that feeds it: when no
// progress arrives for longer than staleInterval while the watch runs, the sheet fades out and onStalled is called.
// Without a surface (no window system) or without a built-in display it shows nothing, while the watch still works.
// It follows the arm state: a disarm by any path takes a showing sheet away. Main thread only.
class UmbraOverlay {
public:
    static constexpr double kDefaultStaleIntervalSeconds = 1.5;
    static constexpr double kCancelFadeSeconds = 0.22;

    struct Dependencies {
        Clock& clock;
        Scheduler& scheduler;
        // Null: no displays known, so no built-in one.
        Screens* screens = nullptr;
        // Null: nothing is drawn.
        std::unique_ptr<OverlaySurface> surface;
        // Null: the sheet does not follow the arm state.
        ArmStateOwner* armState = nullptr;
    };

    explicit UmbraOverlay(Dependencies deps);
    UmbraOverlay(const UmbraOverlay&) = delete;
    UmbraOverlay& operator=(const UmbraOverlay&) = delete;
    ~UmbraOverlay();

    void setOnStalled(std::function<void()> onStalled) { onStalled_ = std::move(onStalled); }

    // One progress value of the gesture driver: noted as the stream's latest sign of life and made the sheet's target.
    void noteProgress(double progress);
    // Makes sure the window exists on the built-in display and covers it exactly; nothing without one.
    void prepareWindow();
    // Shows the sheet from fully open: prepared window, view at 0 and rendering, window in front.
    void present();
    // Retracts and fades a presented sheet out; progress no longer moves it until the next present(). Once per
    // presentation: a second call would restart the fade from full opacity.
    void cancelSmoothly(double fadeSeconds = kCancelFadeSeconds);
    // Takes the sheet away because the machine was disarmed: stops the watch and fades a presented sheet out.
    void withdraw();
    void setRenderingActive(bool on);

    // (Re)starts the watch from now; it checks every min(staleInterval / 3, 0.5) s.
    void restartStaleWatchdog();
    void stopStaleWatchdog();
    bool staleWatchdogRunning() const { return staleWatchdog_.active(); }

    double staleInterval() const { return staleInterval_; }
    void setStaleInterval(double seconds) { staleInterval_ = seconds; }
    std::chrono::microseconds lastProgressAt() const { return lastProgressAt_; }
    void setLastProgressAt(std::chrono::microseconds at) { lastProgressAt_ = at; }

    bool windowVisible() const { return surface_ && surface_->windowVisible(); }
    // Between present() and its fade or idle report.
    bool presented() const { return sheet_ == Sheet::presented; }
    // The surface, null without one.
    OverlaySurface* surface() const { return surface_.get(); }
    // The first built-in screen in the platform's order.
    std::optional<ScreenInfo> builtInScreen() const;

private:
    enum class Sheet { hidden, presented, fading };

    void checkStale();
    void handleIdle();
    void screenParametersChanged();

    Clock& clock_;
    Scheduler& scheduler_;
    Screens* screens_;
    std::unique_ptr<OverlaySurface> surface_;
    std::unique_ptr<Registration> screenObserver_;
    std::unique_ptr<Registration> armStateObserver_;
    Sheet sheet_ = Sheet::hidden;
    Timer staleWatchdog_;
    // Monotonic time of the last progress: a wall-clock step must neither fake nor hide a stall.
    std::chrono::microseconds lastProgressAt_{std::chrono::microseconds::min()};
    double staleInterval_ = kDefaultStaleIntervalSeconds;
    std::function<void()> onStalled_;
};

} // namespace tavrin
