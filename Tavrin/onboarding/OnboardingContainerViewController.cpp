#include "Tavrin/onboarding/OnboardingContainerViewController.h"

#include "Tavrin/app/PreferenceKeys.h"
#include "Tavrin/onboarding/OnboardingPageDots.h"
#include "Tavrin/ports/Preferences.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/settings/LayoutFont.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/settings/UmbraButton.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tavrin {

namespace {

constexpr int kBarHeight =
    OnboardingContainerViewController::kHeight - OnboardingContainerViewController::kContentHeight;
// The bar's items sit 3 above its vertical centre.
constexpr int kBarItemCentre = OnboardingContainerViewController::kContentHeight + kBarHeight / 2 - 3;

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void centreAt(QWidget* w, int x, int centreY) {
    w->move(x, centreY - w->height() / 2);
}

} // namespace

OnboardingContainerViewController::OnboardingContainerViewController(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
    if (deps_.steps.scheduler == nullptr) {
        deps_.steps.scheduler = &deps_.scheduler;
    }
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, SettingsPalette::textPrimary());
    setPalette(palette);

    contentContainer_ = new QWidget(this);
    contentContainer_->setGeometry(0, 0, kWidth, kContentHeight);
    new QVBoxLayout(contentContainer_);
    contentContainer_->layout()->setContentsMargins(0, 0, 0, 0);

    backButton_ = new QPushButton(QStringLiteral("Back"), this);
    backButton_->setFlat(true);
    backButton_->setFocusPolicy(Qt::NoFocus);
    backButton_->setCursor(Qt::PointingHandCursor);
    backButton_->setFont(LayoutFont::sized(backButton_->font(), 13));
    backButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                              "padding: 4px 2px; }")
                                   .arg(SettingsPalette::textSecondary().name()));
    backButton_->adjustSize();
    centreAt(backButton_, 30, kBarItemCentre);
    connect(backButton_, &QPushButton::clicked, this, [this] { backTapped(); });

    pageDots_ = new OnboardingPageDots(OnboardingSteps::count(), deps_.steps.reduceMotion, this);
    centreAt(pageDots_, (kWidth - pageDots_->width()) / 2, kBarItemCentre);

    primaryButton_ = new UmbraButton(UmbraButton::Kind::primary, QStringLiteral("Continue"), this);
    primaryButton_->setFocusPolicy(Qt::NoFocus);
    primaryButton_->setFixedHeight(34);
    primaryButton_->setCornerRadius(8);
    connect(primaryButton_, &QAbstractButton::clicked, this, [this] { primaryTapped(); });

    showCurrentStep();
    // The next two pages are made ahead, so that they are ready before the user gets there.
    QPointer<OnboardingContainerViewController> self(this);
    deps_.scheduler.post([self] {
        if (self) {
            self->viewFor(OnboardingStep::howItWorks);
            self->viewFor(OnboardingStep::screenDark);
        }
    });
}

OnboardingContainerViewController::~OnboardingContainerViewController() {
    fadeEnd_.reset();
}

QWidget* OnboardingContainerViewController::viewFor(OnboardingStep step) {
    auto& view = views_[static_cast<std::size_t>(OnboardingSteps::index(step))];
    if (!view) {
        view = makeOnboardingStepView(step, deps_.steps);
        view->setParent(contentContainer_);
        view->hide();
        contentContainer_->layout()->addWidget(view.get());
    }
    return view.get();
}

void OnboardingContainerViewController::primaryTapped() {
    if (const auto next = OnboardingSteps::next(currentStep_)) {
        currentStep_ = *next;
        showCurrentStep();
    } else {
        onFinish();
    }
}

void OnboardingContainerViewController::backTapped() {
    if (const auto previous = OnboardingSteps::previous(currentStep_)) {
        currentStep_ = *previous;
        showCurrentStep();
    }
}

void OnboardingContainerViewController::jumpTo(OnboardingStep step) {
    finishFade();
    currentStep_ = step;
    showCurrentStep();
}

void OnboardingContainerViewController::showCurrentStep() {
    QWidget* child = viewFor(currentStep_);
    if (child != currentChild_) {
        finishFade();
        if (currentChild_) {
            currentChild_->hide();
        }
        child->show();
        currentChild_ = child;
        if (!(deps_.steps.reduceMotion && deps_.steps.reduceMotion())) {
            fadeWhenShown_ = !isVisible();
            if (!fadeWhenShown_) {
                fadeIn(child);
            }
        }
    }

    pageDots_->setCount(OnboardingSteps::count());
    pageDots_->setActive(OnboardingSteps::index(currentStep_));
    backButton_->setVisible(currentStep_ != OnboardingStep::welcome);
    primaryButton_->setText(qstr(OnboardingSteps::primaryTitle(currentStep_)));
    primaryButton_->setFixedWidth(std::max(88, primaryButton_->sizeHint().width()));
    centreAt(primaryButton_, kWidth - 30 - primaryButton_->width(), kBarItemCentre);

    if (currentStep_ == OnboardingStep::finale) {
        if (!finaleShown_) {
            finaleShown_ = true;
            if (marksCompletionAtFinale) {
                deps_.preferences.set(PreferenceKeys::onboardingCompleted, true);
            }
        }
        onReachedFinale();
    } else if (finaleShown_) {
        onLeftFinale();
    }

    if (window() != this && deps_.announce) {
        deps_.announce(qstr(OnboardingSteps::announcement(currentStep_)));
    }
    if (onStepChanged) {
        onStepChanged(currentStep_, currentChild_);
    }
}

void OnboardingContainerViewController::fadeIn(QWidget* page) {
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    page->setGraphicsEffect(effect);
    fade_ = new QPropertyAnimation(effect, "opacity", this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(static_cast<int>(kFadeDuration.count()));
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<OnboardingContainerViewController> self(this);
    fadeEnd_ = Timer(deps_.scheduler, deps_.scheduler.after(kFadeDuration, [self] {
        if (self) {
            self->fadeEnd_.release();
            self->finishFade();
        }
    }));
}

// The page stands fully drawn and without its effect, which would otherwise cost a redraw through it every frame; the
// dots, quicker than the fade, stand on their step.
void OnboardingContainerViewController::finishFade() {
    fadeWhenShown_ = false;
    fadeEnd_.reset();
    pageDots_->finishMoving();
    if (fade_) {
        fade_->stop(); // deletes it
    }
    if (currentChild_ && currentChild_->graphicsEffect()) {
        currentChild_->setGraphicsEffect(nullptr);
    }
}

void OnboardingContainerViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        primaryButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingContainerViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(fadeWhenShown_, false) && currentChild_ != nullptr) {
        fadeIn(currentChild_);
    }
}

void OnboardingContainerViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SettingsPalette::windowMaterial());
}

} // namespace tavrin
