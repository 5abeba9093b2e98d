#pragma once

#include "Tavrin/automation/ArmStateOwner.h"
#include "Tavrin/ports/Clock.h"
#include "Tavrin/ports/Menus.h"
#include "Tavrin/ports/Preferences.h"
#include "Tavrin/ports/Scheduler.h"
#include "Tavrin/ports/StatusItemHost.h"
#include "Tavrin/triggers/RightClickDeduper.h"
#include "Tavrin/ui/ApplicationActivation.h"
#include "Tavrin/ui/ImageSource.h"

#include <QObject>

#include <chrono>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The application's icon in the menu bar: the image, label and tooltip of the arm state, the status menu, the
// left-click monitor that lets the platform open the menu for the click itself, and the right-click trigger on its
// three delivery paths. Main thread only.
class StatusItemController final : public QObject {
public:
    struct Dependencies {
        StatusItemHost& host;
        ArmStateOwner& armState;
        Preferences& preferences;
        Clock& clock;
        Scheduler& scheduler;
        ApplicationActivation& activation;
        const ImageSource& images;
        std::function<void(std::string_view)> log;
    };
    // What the rows and the right-click ask of the application controller.
    struct Actions {
        std::function<void()> toggleArmed;
        std::function<void()> armFromMenuRow;
        std::function<void()> disarmFromMenuRow;
        std::function<void()> retryKernelRestoreFromMenu;
        std::function<void()> openSettings;
        std::function<void()> terminate;
        // The timed rows under the arm row: an arm that ends by itself after span. None: no such rows.
        std::function<void(std::chrono::seconds span)> armForFromMenuRow = {};
    };
    struct AttributedTitle {
        std::string text;
        QColor color;
        MenuFontWeight weight = MenuFontWeight::regular;
        double pointSize = 0;
    };

    static constexpr const char* kRestorePendingLabel = "Tavrin could not restore lid sleep";
    static constexpr const char* kArmedLabel = "Tavrin armed";
    static constexpr const char* kLidNotHeldLabel = "Tavrin armed, but the lid is not held now";
    static constexpr const char* kLidNotHeldRow = "Lid not held now";
    static constexpr const char* kDisarmedLabel = "Tavrin not armed";
    // The timed rows, in hours.
    static constexpr int kTimedRowHours[] = {1, 3, 8};
    static constexpr const char* kActiveImage = "orb-active";
    static constexpr const char* kInactiveImage = "orb-inactive";
    static constexpr double kArmedRowPointSize = 13;
    // Below the button, in points.
    static constexpr int kPopUpOffset = 4;

    // The host, the arm-state owner and the other dependencies must outlive the controller.
    StatusItemController(Dependencies dependencies, Actions actions);
    ~StatusItemController() override;

    void createStatusItem();
    void refreshStatusIcon();
    // The status menu, attached to the item; none (and the suppression logged) while a menu is presented.
    std::shared_ptr<Menu> buildStatusMenu(const std::string& reason);
    void popUpStatusMenu();

    // The button action, the monitors and the menu delegate.
    void handleClick(const StatusClick& click);
    StatusItemHost::MonitorVerdict handleLeftMouseDown(const StatusClick& click);
    StatusItemHost::MonitorVerdict handleLocalRightMouseUp(const StatusClick& click);
    void handleGlobalRightMouseUp(const StatusClick& click);
    void handleRightClick(RightClickSource source, const StatusClick& click);
    void menuDidClose(const Menu* menu);
    void menuWillHighlightItem(const Menu* menu, std::optional<std::size_t> index);

    AttributedTitle armedRowTitle(bool highlighted) const;
    MenuImage armedRowImage(bool highlighted) const;
    // The halo for the button's current appearance.
    QColor haloColor() const;

    bool isCreated() const { return created_; }
    const RightClickDeduper& rightClickDeduper() const { return rightClickDeduper_; }

private:
    void log(std::string_view line) const;
    MenuItem row(const std::string& title, const std::function<void()>& action) const;
    std::string armedToolTip() const;
    // The open menu's lease rows read again: the minutes left change while it is open.
    void refreshHoldRows();

    Dependencies deps_;
    Actions actions_;
    bool created_ = false;
    // The armed row of the open menu.
    std::weak_ptr<Menu> armedMenu_;
    std::size_t armedRowIndex_ = 0;
    // The lease rows under it, in the open menu.
    std::size_t holdRowsStart_ = 0;
    std::size_t holdRowCount_ = 0;
    std::unique_ptr<Registration> statusLeftClickMonitor_;
    std::unique_ptr<Registration> statusRightClickMonitor_;
    std::unique_ptr<Registration> statusGlobalRightClickMonitor_;
    RightClickDeduper rightClickDeduper_;
    std::unique_ptr<Registration> statusAppearanceObservation_;
    std::unique_ptr<Registration> armStateSubscription_;
    Preferences::ObserverId rightClickPreferenceObserver_ = 0;
    // The button is drawn pressed until the menu popped up by the application closes.
    bool highlightedForPopUp_ = false;
};

} // namespace tavrin
