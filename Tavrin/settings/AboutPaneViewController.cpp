/*
 * Builds the About pane once, in its constructor, as a centred column of icon, texts and a row of
 * links. The links call back into the pane, which reaches the outside through env_ and actions();
 * each handler quietly does nothing when what it needs is absent. The version comes from the
 * bundle's information and the site address from the environment, where it must pass a strict
 * check before it is opened.
 */
#include "Tavrin/settings/AboutPaneViewController.h"

#include "Tavrin/settings/SettingsLayout.h"
#include "Tavrin/settings/SettingsPalette.h"
#include "Tavrin/updates/UpdaterController.h"
#include "core/BundleLocator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrin {

using namespace SettingsLayout;

namespace {

// The application's icon when it has one; else the bundle's "Tavrin.icns"; else the orb artwork, the icon the Linux
// desktop entry names, in the accent as the armed menu-bar icon shows it; else an empty square.
QPixmap applicationIcon(const std::filesystem::path& resources, qreal ratio) {
    // A null icon gives a null pixmap, which the steps below take as the sign to try the next
    // source.
    const auto drawn = [ratio](const QIcon& icon) {
        return icon.isNull() ? QPixmap() : icon.pixmap(QSize(84, 84), ratio);
    };
    if (QPixmap own = drawn(QApplication::windowIcon()); !own.isNull() && own.width() > 0) {
        return own;
    }
    const auto bundled = [&](const char* name) {
        const std::filesystem::path file = resources / name;
        // The error_code form turns a failed lookup into "no such file" instead of an exception.
        // The test for an empty directory keeps the bare name from being looked up in the working
        // directory.
        std::error_code ec;
        return resources.empty() || !std::filesystem::is_regular_file(file, ec)
                   ? QPixmap()
                   : drawn(QIcon(QString::fromStdString(file.string())));
    };
    if (QPixmap icns = bundled("Tavrin.icns"); !icns.isNull() && icns.width() > 0) {
        return icns;
    }
    if (QPixmap orb = bundled("orb-active.svg"); !orb.isNull() && orb.width() > 0) {
        // The orb artwork is a shape.
        QPainter p(&orb);
        // SourceAtop colours only where the artwork already has coverage and keeps its alpha, so
        // the surroundings stay transparent and the edges smooth.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // The size is in device pixels while the painter counts in logical units; at a ratio of 2
        // the rectangle is larger than the pixmap and is simply clipped.
        p.fillRect(QRect(QPoint(0, 0), orb.size()), SettingsPalette::accentIcon());
        return orb;
    }
    // At a ratio of 2 this is 168 by 168 pixels, which still lays out as 84 by 84.
    QPixmap empty(QSize(84, 84) * ratio);
    empty.setDevicePixelRatio(ratio);
    empty.fill(Qt::transparent);
    return empty;
}

} // namespace

AboutPaneViewController::AboutPaneViewController(SettingsEnvironment& environment, QWidget* parent)
    : SettingsPane(environment, parent) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto addItem = [stack](QWidget* item, int gapAfter) {
        stack->addWidget(item, 0, Qt::AlignHCenter);
        // This gap comes on top of the layout's own spacing; 0 leaves that spacing alone.
        if (gapAfter > 0) {
            stack->addSpacing(gapAfter);
        }
    };
    auto* icon = new QLabel;
    icon->setFixedSize(84, 84);
    icon->setPixmap(applicationIcon(env_.resourcesDirectory, devicePixelRatioF()));
    // QIcon may return a pixmap smaller than the size asked for; scaling makes it fill the fixed
    // square.
    icon->setScaledContents(true);
    icon->setAccessibleName(QStringLiteral("Tavrin"));
    addItem(icon, 10);
    addItem(makeLabel(QStringLiteral("Tavrin"), 19, QFont::DemiBold, SettingsPalette::textPrimary()), 2);
    QLabel* version = makeLabel(versionText(), 11, QFont::Normal, SettingsPalette::textSecondary());
    addItem(version, 12);
    addItem(makeLabel(QStringLiteral("Keep your Mac awake with the lid closed."), 12, QFont::Normal,
                      SettingsPalette::textPrimary()),
            16);

    auto* links = new QWidget;
    auto* row = new QHBoxLayout(links);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Kept in a field as well as in the row, because guideButton() hands it out.
    guideButton_ = makeLinkButton(QStringLiteral("Welcome guide"), [this] { showGuide(); });
    QPushButton* items[] = {makeLinkButton(env_.website, [this] { openSite(); }),
                            makeLinkButton(QStringLiteral("Check for updates"), [this] { checkForUpdates(); }),
                            guideButton_};
    for (std::size_t i = 0; i < std::size(items); ++i) {
        // A dot goes before each link but the first, so three links get two dots.
        if (i > 0) {
            row->addWidget(makeLabel(QStringLiteral("\u00b7"), 12, QFont::Normal, SettingsPalette::textTertiary()));
        }
        row->addWidget(items[i]);
    }
    addItem(links, 14);
    QLabel* smallPrint = makeLabel(QStringLiteral("\u00a9 2026 Velmar. All rights reserved."), 10.5, QFont::Normal,
                                   SettingsPalette::textTertiary());
    smallPrint->setAlignment(Qt::AlignHCenter);
    addItem(smallPrint, 0);
    setContent(content);
}

QString AboutPaneViewController::versionText() const {
    std::optional<std::string> version;
    // With no bundle the lookup is skipped, and a missing key ends the same way, as "Version 0".
    if (!env_.bundle.empty()) {
        version = BundleLocator::infoString(env_.bundle, "CFBundleShortVersionString");
    }
    return QStringLiteral("Version %1").arg(QString::fromStdString(version.value_or("0")));
}

QUrl AboutPaneViewController::siteUrl() const {
    // A port, user name or path in website makes the text differ from the parsed host or leaves a
    // path, and the address is refused. Capitals are accepted: QUrl lower-cases the host, and
    // website is lowered for the comparison.
    const QUrl url(QStringLiteral("https://") + env_.website, QUrl::StrictMode);
    // Only a bare host: anything after it would make it another address than the one the link shows.
    if (!url.isValid() || url.host().isEmpty() || url.host() != env_.website.toLower() || !url.path().isEmpty()) {
        return {};
    }
    return url;
}

void AboutPaneViewController::openSite() {
    const QUrl url = siteUrl();
    // The invalid address that siteUrl() returns on refusal stops here, as does an unset openUrl
    // hook.
    if (url.isValid() && env_.openUrl) {
        env_.openUrl(url);
    }
}

void AboutPaneViewController::checkForUpdates() {
    // The actions are asked for at each click rather than stored, and may be null.
    if (SettingsActions* a = actions()) {
        a->updater().checkForUpdatesNow();
    }
}

void AboutPaneViewController::showGuide() {
    if (SettingsActions* a = actions()) {
        a->showOnboardingReview();
    }
}

} // namespace tavrin
