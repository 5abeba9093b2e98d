#include "Tavrin/onboarding/OnboardingAnimationView.h"

#include "Tavrin/onboarding/ClipDecoder.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <utility>

namespace tavrin {

namespace {
constexpr double kCornerRadius = 12;

QString stateName(OnboardingAnimationView::State state) {
    switch (state) {
    case OnboardingAnimationView::State::empty:
        return QStringLiteral("empty");
    case OnboardingAnimationView::State::poster:
        return QStringLiteral("poster");
    case OnboardingAnimationView::State::paused:
        return QStringLiteral("paused");
    case OnboardingAnimationView::State::playing:
        return QStringLiteral("playing");
    }
    return {};
}

// A picture or frame scaled to fit the box, centred.
void drawFitted(QPainter& painter, const QRect& box, const QImage& image) {
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                        size.width(), size.height());
    painter.drawImage(target, image);
}
} // namespace

OnboardingAnimationView::OnboardingAnimationView(QString resource, const std::filesystem::path& clip,
                                                 const std::filesystem::path& poster, const QString& accessibility,
                                                 std::function<bool()> reduceMotion, Scheduler& scheduler,
                                                 QWidget* parent)
    : QWidget(parent), resource_(std::move(resource)), clip_(clip), reduceMotion_(std::move(reduceMotion)),
      scheduler_(scheduler) {
    setAccessibleName(accessibility);
    setProperty("tavrinRole", "video");
    setProperty("tavrinText", resource_);
    if (!poster.empty()) {
        QImageReader reader(QString::fromStdString(poster.string()));
        reader.setAllocationLimit(64); // MB; a poster is a few hundred KB
        poster_ = reader.read();
    }
    publishState();
}

OnboardingAnimationView::~OnboardingAnimationView() = default;

bool OnboardingAnimationView::hasClip() const {
    return !clip_.empty() && !givenUp_;
}

void OnboardingAnimationView::play() {
    if (!hasClip()) {
        return;
    }
    wantsToPlay_ = !(reduceMotion_ && reduceMotion_());
    frameTimer_.reset();
    if (decoder_ == nullptr) {
        std::string why;
        decoder_ = ClipDecoder::open(clip_, why);
        if (decoder_ == nullptr) {
            giveUp(why);
            return;
        }
    }
    decoder_->rewind();
    showNextFrame();
    if (!wantsToPlay_) {
        // The first frame is all that is shown: no decoder is kept for it.
        dropDecoder();
    }
    publishState();
}

void OnboardingAnimationView::pause() {
    if (!hasClip()) {
        return;
    }
    wantsToPlay_ = false;
    frameTimer_.reset();
    dropDecoder();
    // Unseen until the next play, which starts at the beginning: the picture is that beginning, and the last frame
    // shown is let go.
    if (!firstFrame_.isNull()) {
        frame_ = firstFrame_;
        update();
    }
    publishState();
}

void OnboardingAnimationView::showNextFrame() {
    frameTimer_.release(); // it has fired
    if (decoder_ == nullptr) {
        return;
    }
    std::string why;
    std::optional<ClipDecoder::Frame> frame = decoder_->next(why);
    if (!frame) {
        giveUp(why);
        return;
    }
    if (frame->index == 0 && firstFrame_.isNull()) {
        firstFrame_ = frame->picture;
    }
    frame_ = std::move(frame->picture);
    frameStart_ = frame->start;
    update();
    if (wantsToPlay_) {
        scheduleFrame(frame->duration);
    }
}

void OnboardingAnimationView::scheduleFrame(std::chrono::microseconds after) {
    frameTimer_ = Timer(scheduler_, scheduler_.after(after, [self = QPointer<OnboardingAnimationView>(this)] {
        if (self) {
            self->showNextFrame();
        }
    }));
}

void OnboardingAnimationView::dropDecoder() {
    decoder_.reset();
    frameStart_ = {};
}

OnboardingAnimationView::State OnboardingAnimationView::state() const {
    if (!hasClip()) {
        return poster_.isNull() ? State::empty : State::poster;
    }
    return wantsToPlay_ ? State::playing : State::paused;
}

qint64 OnboardingAnimationView::position() const {
    return decoder_ != nullptr ? std::chrono::duration_cast<std::chrono::milliseconds>(frameStart_).count() : 0;
}

void OnboardingAnimationView::giveUp(const std::string& why) {
    frameTimer_.reset();
    dropDecoder();
    givenUp_ = true;
    wantsToPlay_ = false;
    firstFrame_ = QImage();
    frame_ = QImage();
    qWarning("onboarding: clip %s cannot be played (%s); its poster stands in", qPrintable(resource_), why.c_str());
    publishState();
    update();
}

void OnboardingAnimationView::publishState() {
    setProperty("tavrinStates", QStringList{stateName(state())});
}

void OnboardingAnimationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setClipPath(box);
    if (!frame_.isNull()) {
        drawFitted(painter, rect(), frame_);
    } else if (!poster_.isNull()) {
        drawFitted(painter, rect(), poster_);
    } else {
        // The empty box, faintly filled so the page keeps its shape.
        painter.fillPath(box, QColor(255, 255, 255, 10));
    }
}

} // namespace tavrin
