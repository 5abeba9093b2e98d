#include "Tavrin/onboarding/ClosedLaptopView.h"

#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace tavrin {

namespace {
// Each way of a pulse; the animation runs there and back, forever.
constexpr int kPulseMs = 1400;

// The glow, in a widget of its own under the laptop: it reaches past the laptop view's bottom edge.
class LaptopGlow final : public QWidget {
public:
    LaptopGlow(const ClosedLaptopView& laptop, QWidget* parent) : QWidget(parent), laptop_(laptop) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setProperty("tavrinRole", "none");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        laptop_.paintGlow(painter, QRectF(rect()));
    }

private:
    const ClosedLaptopView& laptop_;
};

} // namespace

ClosedLaptopView::ClosedLaptopView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("A closed MacBook, still running"));
    auto* working = new QLabel(QStringLiteral("Working"), this);
    working->setFont(LayoutFont::sized(working->font(), 11));
    QPalette palette = working->palette();
    palette.setColor(QPalette::WindowText, SettingsPalette::textSecondary());
    working->setPalette(palette);
    working->adjustSize();
    // Its centre 7 right of the view's, its top at the view's top.
    working->move(kWidth / 2 + 7 - working->width() / 2, 0);
}

ClosedLaptopView::~ClosedLaptopView() {
    removeAnimations();
    delete glow_.data();
}

bool ClosedLaptopView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        delete glow_.data();
        if (parentWidget() != nullptr) {
            glow_ = new LaptopGlow(*this, parentWidget());
        }
        placeGlow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        placeGlow();
        break;
    default:
        break;
    }
    return handled;
}

void ClosedLaptopView::placeGlow() {
    if (!glow_) {
        return;
    }
    glow_->setGeometry(kGlow.translated(pos()));
    glow_->setVisible(!isHidden());
    glow_->stackUnder(this);
}

QVariantAnimation* ClosedLaptopView::makePulse(const QString& name, double from, double to, double* target) {
    auto* pulse = new QVariantAnimation(this);
    pulse->setObjectName(name);
    pulse->setDuration(2 * kPulseMs);
    pulse->setKeyValueAt(0, from);
    pulse->setKeyValueAt(0.5, to);
    pulse->setKeyValueAt(1, from);
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& value) {
        *target = value.toDouble();
        update();
        if (glow_) {
            glow_->update();
        }
    });
    *target = from;
    pulse->start();
    return pulse;
}

void ClosedLaptopView::removeAnimations() {
    delete breathe_;
    delete blink_;
    breathe_ = nullptr;
    blink_ = nullptr;
}

void ClosedLaptopView::setAnimating(bool animating) {
    removeAnimations();
    glowOpacity_ = kStillGlow;
    dotOpacity_ = kStillDot;
    if (animating) {
        breathe_ = makePulse(QStringLiteral("breathe"), 0.35, 0.9, &glowOpacity_);
        blink_ = makePulse(QStringLiteral("blink"), 0.45, 1.0, &dotOpacity_);
    }
    update();
    if (glow_) {
        glow_->update();
    }
}

QVariantAnimation* ClosedLaptopView::animation(const QString& name) const {
    for (QVariantAnimation* a : {breathe_, blink_}) {
        if (a != nullptr && a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

void ClosedLaptopView::paintGlow(QPainter& painter, const QRectF& glow) const {
    painter.setRenderHint(QPainter::Antialiasing);
    QColor glowStart = SettingsPalette::accentDeep();
    glowStart.setAlphaF(0.5f);
    QColor glowEnd = glowStart;
    glowEnd.setAlphaF(0.0f);
    QRadialGradient radial(glow.center(), glow.width() / 2);
    radial.setColorAt(0, glowStart);
    radial.setColorAt(1, glowEnd);
    painter.save();
    painter.setOpacity(glowOpacity_);
    // The gradient is round; squash it into the glow's flat ellipse.
    painter.translate(glow.center());
    painter.scale(1.0, glow.height() / glow.width());
    painter.translate(-glow.center());
    painter.fillRect(QRectF(glow.x(), glow.center().y() - glow.width() / 2, glow.width(), glow.width()), radial);
    painter.restore();
}

void ClosedLaptopView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // Without a parent to hold the glow's own widget (drawn on its own), the part inside the view.
    if (!glow_) {
        paintGlow(painter, QRectF(kGlow));
    }

    const QRectF slab((w - 210) / 2, h - 25, 210, 15);
    QPainterPath slabPath;
    slabPath.addRoundedRect(slab.adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    QLinearGradient fill(slab.topLeft(), slab.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.2f));
    fill.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.11f));
    painter.fillPath(slabPath, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 0.5));
    painter.drawPath(slabPath);

    QPainterPath dot;
    dot.addRoundedRect(QRectF(w / 2 - 26, 5, 7, 7), 3.5, 3.5);
    painter.setOpacity(dotOpacity_);
    painter.fillPath(dot, SettingsPalette::accentLink());
}

} // namespace tavrin
