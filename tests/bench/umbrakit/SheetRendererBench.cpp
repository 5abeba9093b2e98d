// CPU cost of one frame of the closing sheet at the built-in display's 3024 x 1964 pixels (1512 x 982 points at 2x),
// for the split and the unified renderer: the motion step, the layer rebuild and the paint of the region the frame
// changed into a translucent backing image, as the view's paint event does it. The sheet sweeps down and up over
// the whole close, with velocity, so every phase and the cap cache's misses are in the mix.
#include "UmbraKit/umbra/SheetPainter.h"
#include "UmbraKit/umbra/UmbraSheet.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace umbra;

constexpr double kScale = 2.0;
constexpr double kRefresh = 1.0 / 60.0;

ScreenTopArea notchedScreen() {
    ScreenTopArea area;
    area.frame = QRectF(0, 0, 1512, 982);
    area.topSafeAreaInset = 32;
    area.auxiliaryTopLeftArea = QRectF(0, 950, 662, 32);
    area.auxiliaryTopRightArea = QRectF(850, 950, 662, 32);
    return area;
}

struct Frames {
    UmbraSheet sheet;
    SheetPainter painter;
    QImage backing{3024, 1964, QImage::Format_ARGB32_Premultiplied};
    double now = 1.0;
    long long paintedPixels = 0;

    explicit Frames(UmbraRenderer renderer, double pullDuration) {
        sheet.setSize(QSizeF(1512, 982));
        sheet.setScreenTopArea(notchedScreen());
        sheet.setRenderer(renderer);
        sheet.showHUD = false;
        sheet.motion().sweeping = true;
        sheet.motion().pullDuration = pullDuration;
        backing.setDevicePixelRatio(kScale);
        backing.fill(Qt::transparent);
    }

    // Kept out of line so that callgrind can count it alone (--toggle-collect).
    [[gnu::noinline]] void frame() {
        now += kRefresh;
        sheet.tick(now);
        const QRegion dirty = sheet.render();
        if (dirty.isEmpty()) {
            return;
        }
        for (const QRect& r : dirty) {
            paintedPixels += static_cast<long long>(r.width()) * r.height();
        }
        QPainter p(&backing);
        painter.paint(p, sheet.layers(), dirty, kScale);
    }
};

void frameBench(benchmark::State& state, UmbraRenderer renderer) {
    // One sweep half of 1.0 s: a brisk close and reopen.
    Frames frames(renderer, 1.0);
    for (int i = 0; i < 30; ++i) {
        frames.frame(); // warm the caches and the first full paint
    }
    frames.paintedPixels = 0;
    long long count = 0;
    for (auto _ : state) {
        frames.frame();
        ++count;
    }
    benchmark::DoNotOptimize(frames.backing.constBits());
    // Device pixels painted per frame (the region in points, times the scale squared).
    state.counters["px_per_frame"] =
        benchmark::Counter(static_cast<double>(frames.paintedPixels) * kScale * kScale / static_cast<double>(count));
    state.counters["cap_rasters"] = frames.painter.capRasterisations();
}

void BM_SplitFrame(benchmark::State& state) {
    frameBench(state, UmbraRenderer::split);
}
void BM_UnifiedFrame(benchmark::State& state) {
    frameBench(state, UmbraRenderer::unified);
}

// The rebuild alone (motion, geometry, layers, dirty region), without painting.
void rebuildBench(benchmark::State& state, UmbraRenderer renderer) {
    Frames frames(renderer, 1.0);
    for (auto _ : state) {
        frames.now += kRefresh;
        frames.sheet.tick(frames.now);
        benchmark::DoNotOptimize(frames.sheet.render());
    }
}

void BM_SplitRebuild(benchmark::State& state) {
    rebuildBench(state, UmbraRenderer::split);
}
void BM_UnifiedRebuild(benchmark::State& state) {
    rebuildBench(state, UmbraRenderer::unified);
}

BENCHMARK(BM_SplitFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_UnifiedFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_SplitRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnifiedRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Text shaping and the raster engine need a Gui application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // "frames split|unified N": just N frames of one renderer, for callgrind's instruction counts.
    if (argc == 4 && std::string_view(argv[1]) == "frames") {
        const bool split = std::string_view(argv[2]) == "split";
        Frames frames(split ? UmbraRenderer::split : UmbraRenderer::unified, 1.0);
        const int count = std::max(1, std::atoi(argv[3]));
        for (int i = 0; i < count; ++i) {
            frames.frame();
        }
        std::printf("%d frames, %.0f device pixels painted per frame, %d cap rasterisations\n", count,
                    static_cast<double>(frames.paintedPixels) * kScale * kScale / count,
                    frames.painter.capRasterisations());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
