#include "Tavrin/onboarding/OnboardingAnimationView.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace tavrin {

OnboardingAnimationView::OnboardingAnimationView(std::filesystem::path clip, const std::filesystem::path& poster,
                                                 const QString& accessibility, QWidget* parent)
    : QWidget(parent), clip_(std::move(clip)) {
    setAccessibleName(accessibility);
    if (!poster.empty()) {
        QImageReader reader(QString::fromStdString(poster.string()));
        reader.setAllocationLimit(64); // MB
        poster_ = QPixmap::fromImage(reader.read());
    }
    setProperty("tavrinRole", "image");
    setProperty("tavrinText", accessibility);
    setProperty("value", state() == State::poster ? QStringLiteral("poster") : QStringLiteral("empty"));
}

void OnboardingAnimationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(box);
    if (!poster_.isNull()) {
        const QPixmap scaled = poster_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    } else {
        // The empty box, faintly outlined so the page keeps its shape.
        painter.fillPath(box, QColor(255, 255, 255, 10));
    }
}

} // namespace tavrin
