#pragma once

#include "UmbraKit/ports/FrameClock.h"
#include "UmbraKit/ports/ScreenTopArea.h"
#include "UmbraKit/umbra/SheetPainter.h"
#include "UmbraKit/umbra/UmbraParams.h"
#include "UmbraKit/umbra/UmbraRenderer.h"
#include "UmbraKit/umbra/UmbraSheet.h"

#include <QColor>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace umbra {

// The closing sheet as a widget. Its owner sets the target progress (tTarget) and the view does the rest on the frame
// clock: it eases towards the target, bows the sheet with the smoothed velocity, fades out on a cancel, repaints only
// what changed and reports through onIdle when the sheet has retracted. It covers its whole rectangle (y grows
// upwards in the sheet's own terms) and ignores the mouse; the owner makes its window translucent and click-through.
class UmbraSheetView final : public QWidget {
public:
    // A null clock means the display-refresh clock of the widget's screen.
    explicit UmbraSheetView(std::unique_ptr<FrameClock> clock = nullptr, QWidget* parent = nullptr);
    ~UmbraSheetView() override;

    // Sets target and shown progress to t at once: no velocity, full opacity, no fade, idle report disarmed.
    void jumpTo(double t);
    // Retracts to 0 while fading out over fadeDuration seconds; turns rendering on so the fade plays. After the fade
    // the opacity stays 0 until the next jumpTo.
    void cancelSmoothly(double fadeDuration);

    double tTarget() const { return sheet_.motion().tTarget; }
    void setTTarget(double t) { sheet_.motion().tTarget = t; }
    double tRender() const { return sheet_.motion().tRender(); }
    double velSmoothed() const { return sheet_.motion().velSmoothed(); }
    double overlayOpacity() const { return sheet_.motion().overlayOpacity(); }
    bool fadingOut() const { return sheet_.motion().fading(); }

    // Runs the frame clock while the view is shown. The owner turns it off when the sheet is hidden.
    bool renderingActive() const { return renderingActive_; }
    void setRenderingActive(bool active);
    bool frameClockRunning() const { return clock_->running(); }

    // Called on the event loop, after the frame, once per outing when the sheet has come back in (it was more than
    // 1 % out and it and its target are below 0.3 %). Dropped if the view is gone by then.
    void setOnIdle(std::function<void()> onIdle) { onIdle_ = std::move(onIdle); }

    // The screen the view covers, for the notch; nothing (the default) means no notch.
    void setScreenTopArea(std::optional<ScreenTopArea> area) { sheet_.setScreenTopArea(std::move(area)); }
    std::optional<QRectF> notchRect() const { return sheet_.notchRect(); }

    UmbraRenderer renderer() const { return sheet_.renderer(); }
    void setRenderer(UmbraRenderer renderer);
    const UmbraParams& params() const { return sheet_.params; }
    void setParams(const UmbraParams& params) { sheet_.params = params; }

    double tau() const { return sheet_.motion().tau; }
    void setTau(double seconds) { sheet_.motion().tau = seconds; }
    double shallowRetractTau() const { return sheet_.motion().shallowRetractTau; }
    void setShallowRetractTau(double seconds) { sheet_.motion().shallowRetractTau = seconds; }
    double velTau() const { return sheet_.motion().velTau; }
    void setVelTau(double seconds) { sheet_.motion().velTau = seconds; }
    bool sweeping() const { return sheet_.motion().sweeping; }
    void setSweeping(bool on) { sheet_.motion().sweeping = on; }
    double pullDuration() const { return sheet_.motion().pullDuration; }
    void setPullDuration(double seconds) { sheet_.motion().pullDuration = seconds; }

    bool showHUD() const { return sheet_.showHUD; }
    void setShowHUD(bool show) { sheet_.showHUD = show; }
    QString hudSubtitle() const { return sheet_.hudSubtitle; }
    void setHudSubtitle(const QString& text) { sheet_.hudSubtitle = text; }

    void setUmbraColor(const QColor& color);
    void setBackdropColor(std::optional<QColor> color);
    void setEdgeColor(std::optional<QColor> color);
    double orbHeight() const { return sheet_.orbHeight(); }
    void setOrbHeight(double points);
    void setOrbThickness(double points);
    void setOrbColor(const QColor& color);
    double orbStretchGain() const { return sheet_.orbStretchGain; }
    void setOrbStretchGain(double gain) { sheet_.orbStretchGain = gain; }
    double orbGripOverlap() const { return sheet_.orbGripOverlap; }
    void setOrbGripOverlap(double points) { sheet_.orbGripOverlap = points; }

    // For a display that shows a translucent window's clear parts black: shapes the view's window to what the sheet
    // paints (sheetCoverage), reshaped only when a frame changed something. Off (the default) clears the shape.
    // Fades then show as black until the window is hidden.
    void setShapesWindow(bool on);
    bool shapesWindow() const { return shapesWindow_; }
    // The window's shape in view coordinates while shaping, and how often it was set.
    const QRegion& windowShape() const { return windowShape_; }
    std::uint64_t shapeUpdates() const { return shapeUpdates_; }

    // What the sheet shows now, and how much work frames have done: layer properties written and repaints asked.
    const SheetLayers& layers() const { return sheet_.layers(); }
    std::uint64_t layerWrites() const { return sheet_.layerWrites(); }
    std::uint64_t paintRequests() const { return paintRequests_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick(double timestamp);
    void rebuild();
    void updateFrameClock();
    void restyled();
    void reshapeWindow();

    std::unique_ptr<FrameClock> clock_;
    UmbraSheet sheet_;
    SheetPainter painter_;
    bool renderingActive_ = true;
    std::function<void()> onIdle_;
    std::uint64_t paintRequests_ = 0;
    bool shapesWindow_ = false;
    QRegion windowShape_;
    std::uint64_t shapeUpdates_ = 0;
};

} // namespace umbra
