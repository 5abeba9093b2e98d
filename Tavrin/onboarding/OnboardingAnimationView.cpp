#include "Tavrin/onboarding/OnboardingAnimationView.h"

#include "Tavrin/onboarding/VideoFrameImage.h"
#include "Tavrin/ports/Scheduler.h"

#include <QImageReader>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <utility>

namespace tavrin {

namespace {
constexpr double kCornerRadius = 12;
// Within this of the start, a clip counts as rewound (a frame and a half).
constexpr qint64 kRewoundMs = 50;
constexpr std::chrono::milliseconds kRetryDelay{150};
constexpr int kRetries = 2;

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
                                                 std::function<bool()> reduceMotion, Scheduler* scheduler,
                                                 QWidget* parent)
    : QWidget(parent), resource_(std::move(resource)), reduceMotion_(std::move(reduceMotion)), scheduler_(scheduler) {
    setAccessibleName(accessibility);
    setProperty("tavrinRole", "video");
    setProperty("tavrinText", resource_);
    if (!poster.empty()) {
        QImageReader reader(QString::fromStdString(poster.string()));
        reader.setAllocationLimit(64); // MB; a poster is a few hundred KB
        poster_ = reader.read();
    }
    clip_ = clip; // its player comes with the first play()
    publishState();
}

OnboardingAnimationView::~OnboardingAnimationView() {
    cancelRetry();
    // The player goes first, so that no frame reaches a sink or a view being torn down.
    delete player_;
}

void OnboardingAnimationView::cancelRetry() {
    retryPending_ = false;
    if (scheduler_ != nullptr && retryTimer_ != 0) {
        scheduler_->cancel(retryTimer_);
    }
    retryTimer_ = 0;
}

void OnboardingAnimationView::setUpPlayer() {
    player_ = new QMediaPlayer(this);
    sink_ = new QVideoSink(this);
    awaitingFirstFrame_ = true;
    // No audio output at all: the clips are silent and must stay so.
    player_->setVideoSink(sink_);
    player_->setLoops(QMediaPlayer::Infinite);
    // Frames may come from the decoder's thread, queued: one still on its way from a player let go is dropped.
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this, player = ++players_](const QVideoFrame& frame) {
        if (player == players_ && player_ != nullptr) {
            takeFrame(frame);
        }
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& why) {
        if (error != QMediaPlayer::NoError) {
            failed(why);
        }
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) {
            failed(QStringLiteral("invalid media"));
        }
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] {
        publishState();
        if (rewindPending_) {
            rewind();
        }
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this] {
        if (rewindPending_) {
            rewind();
        }
    });
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(clip_.string())));
    // Paused, the pipeline prerolls: the first frame arrives and stays until play.
    if (wantsToPlay_) {
        player_->play();
    } else {
        player_->pause();
    }
}

bool OnboardingAnimationView::hasClip() const {
    return !clip_.empty() && retriesLeft_ >= 0;
}

void OnboardingAnimationView::play() {
    if (!hasClip()) {
        return;
    }
    wantsToPlay_ = !(reduceMotion_ && reduceMotion_());
    if (player_ == nullptr) {
        if (!retryPending_) { // else the fresh player on its way starts at the beginning
            setUpPlayer();
        }
        publishState();
        return;
    }
    rewindPending_ = true;
    rewind();
    if (wantsToPlay_) {
        player_->play();
    } else {
        player_->pause();
    }
    publishState();
}

void OnboardingAnimationView::pause() {
    if (!hasClip()) {
        return;
    }
    wantsToPlay_ = false;
    cancelRetry();
    if (player_ != nullptr) {
        dropPlayer();
    }
    // Unseen until the next play, which starts at the beginning: the picture is that beginning, and the last frame
    // shown is let go.
    if (!firstFrame_.isNull()) {
        frame_ = firstFrame_;
    }
    publishState();
}

OnboardingAnimationView::State OnboardingAnimationView::state() const {
    if (player_ == nullptr) {
        if (hasClip()) {
            return wantsToPlay_ ? State::playing : State::paused; // between a failure and the next try
        }
        return poster_.isNull() ? State::empty : State::poster;
    }
    return player_->playbackState() == QMediaPlayer::PlayingState ? State::playing : State::paused;
}

void OnboardingAnimationView::rewind() {
    player_->setPosition(0);
    // A seek asked for while the pipeline is still changing state (a pause just before) can be dropped; it is
    // asked again on the player's next report until the clip is back at its start.
    if (player_->position() < kRewoundMs) {
        rewindPending_ = false;
    }
}

qint64 OnboardingAnimationView::position() const {
    return player_ != nullptr ? player_->position() : 0;
}

void OnboardingAnimationView::takeFrame(const QVideoFrame& frame) {
    // The sink ends with an empty frame when the pipeline stops; the last picture stays.
    if (!frame.isValid()) {
        return;
    }
    QImage image = videoFrameToImage(frame);
    if (image.isNull()) {
        image = frame.toImage(); // a layout or a texture read only through a GPU context
    }
    if (image.isNull()) {
        return;
    }
    if (std::exchange(awaitingFirstFrame_, false)) {
        firstFrame_ = image;
    }
    frame_ = std::move(image);
    // It decodes: a later stall of the main thread gets fresh tries again.
    retriesLeft_ = kRetries;
    update();
}

void OnboardingAnimationView::dropPlayer() {
    // Called from the player's own signals: it is deleted once they return.
    player_->disconnect(this);
    sink_->disconnect(this);
    player_->deleteLater();
    sink_->deleteLater();
    player_ = nullptr;
    sink_ = nullptr;
    rewindPending_ = false;
}

void OnboardingAnimationView::failed(const QString& why) {
    if (player_ == nullptr) {
        return;
    }
    dropPlayer();
    // Now and then GStreamer stops a good clip with an internal stream error while the main thread is busy (seen
    // at start-up under X11, several pipelines prerolling while the window builds its pages); a fresh player a
    // moment later plays the same clip. A file that does not decode fails every time and gets its poster.
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        retryPending_ = true;
        auto retry = [self = QPointer<OnboardingAnimationView>(this)] {
            if (self && self->retryPending_ && self->player_ == nullptr) {
                self->retryPending_ = false;
                self->retryTimer_ = 0;
                self->setUpPlayer();
                self->publishState();
            }
        };
        if (scheduler_ != nullptr) {
            retryTimer_ = scheduler_->after(kRetryDelay, retry);
        } else {
            QTimer::singleShot(kRetryDelay, this, retry);
        }
        return;
    }
    retriesLeft_ = -1;
    firstFrame_ = QImage();
    qWarning("onboarding: clip %s cannot be played (%s); its poster stands in", qPrintable(resource_), qPrintable(why));
    frame_ = QImage();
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
        // The empty box (or a clip still loading), faintly filled so the page keeps its shape.
        painter.fillPath(box, QColor(255, 255, 255, 10));
    }
}

} // namespace tavrin
