/*
 * Plays the menu bar's status item: it holds what the application sets on the item, draws it
 * through the bar, and turns clicks into monitor calls, a button action or an open menu. Clicks
 * come in two ways, from the bar widget through physicalClick() and from a channel topic through
 * click(), and both use the same monitor tables, attached menu, event counter and pointer
 * position. Setters that change the item's look end in redrawBar(), which works out visibility and
 * highlight afresh from the stored flags. The channel handlers hold a plain pointer to the host,
 * so the destructor has to take them back before the members go.
 */
#include "platform/sim/ui/SimStatusItemHost.h"

#include "platform/qt/QtStatusMenu.h"
#include "platform/sim/ui/SimAnswer.h"
#include "platform/sim/ui/SimMenuBar.h"
#include "platform/sim/ui/SimWidgetTree.h"

#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tavrin {

// The monitor tables live behind a shared pointer so that a registration can hold them weakly and
// outlive the host. Both tables draw ids from the one counter, so an id stands for one monitor
// across the two.
struct SimStatusItemHost::Monitors {
    struct Local {
        std::uint64_t id;
        StatusClick::Kind kind;
        LocalMonitor monitor;
    };
    struct Global {
        std::uint64_t id;
        StatusClick::Kind kind;
        GlobalMonitor monitor;
    };
    std::vector<Local> locals;
    std::vector<Global> globals;
    std::uint64_t next = 1;

    // Lets the run loops, which walk a copy, skip a monitor that an earlier one in the same round
    // has removed.
    bool has(std::uint64_t id) const {
        return std::any_of(locals.begin(), locals.end(), [id](const Local& l) { return l.id == id; }) ||
               std::any_of(globals.begin(), globals.end(), [id](const Global& g) { return g.id == id; });
    }
};

namespace {

// Takes a monitor out of the tables when destroyed. If the host has gone first, the weak pointer
// no longer locks and nothing happens.
class MonitorEntry final : public Registration {
public:
    // Monitors is a private type of the host and cannot be named here; the template deduces it
    // from the argument.
    template <class Table>
    MonitorEntry(std::weak_ptr<Table> table, std::uint64_t id)
        : remove_([table, id] {
              if (auto t = table.lock()) {
                  // The id is unique over both tables, so erasing from each removes the right
                  // monitor without recording which table it went to.
                  std::erase_if(t->locals, [id](const auto& l) { return l.id == id; });
                  std::erase_if(t->globals, [id](const auto& g) { return g.id == id; });
              }
          }) {}
    ~MonitorEntry() override { remove_(); }

private:
    std::function<void()> remove_;
};

// The steady clock never runs backwards, so of two events the later one cannot carry the smaller
// timestamp. Its starting point is unspecified; only differences mean something.
double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QJsonObject failure(const std::string& error) {
    return QJsonObject{{"ok", false}, {"error", QString::fromStdString(error)}};
}

// The zero timer fires from the event loop, after the topic handler has returned, so the answer
// follows the events already queued by then. The callback is captured by copy because the
// reference would not last that long.
void respondOkLater(const SimChannelServer::Respond& respond) {
    QTimer::singleShot(0, [respond] { respond(QJsonObject{{"ok", true}}); });
}

// The icon in words: the bundle image or symbol it shows.
QString imageWord(const MenuImage& image) {
    // The null test comes first, so "unnamed" means that there is an image but it has no name.
    if (image.isNull()) {
        return "none";
    }
    if (image.name == "symbol exclamationmark.triangle.fill") {
        return "warning";
    }
    return image.name.empty() ? QString("unnamed") : QString::fromStdString(image.name);
}

} // namespace

// Reads the device before the bar is shown, so the first drawing already has the right appearance
// and hidden flag. The topics come last, when everything their handlers use is in place.
SimStatusItemHost::SimStatusItemHost(std::shared_ptr<SimMachine> machine, SimTopicRegistrar registrar)
    : device_(std::move(machine)), registrar_(std::move(registrar)), bar_(std::make_unique<SimMenuBar>()),
      monitors_(std::make_shared<Monitors>()) {
    const SimMenuBarDevice::State state = device_.state();
    dark_ = state.dark;
    hidden_ = state.hidden;
    bar_->setDark(dark_);
    bar_->setClickHandler([this](StatusClick::Kind kind, ModifierFlags modifiers) { physicalClick(kind, modifiers); });
    redrawBar();
    bar_->show();
    registerTopics();
}

SimStatusItemHost::~SimStatusItemHost() {
    // The handlers captured this host, so each topic is given a null handler before any member is
    // destroyed.
    if (registrar_) {
        for (const char* topic : {statusTopic, clickTopic, menuTopic, refreshTopic}) {
            registrar_(topic, nullptr);
        }
    }
    // The pointer clears itself when the menu is deleted, so this is a harmless delete of null
    // when the menu has already gone.
    delete menu_.data();
}

void SimStatusItemHost::registerTopics() {
    if (!registrar_) {
        return;
    }
    registrar_(statusTopic, [this](const QJsonObject&, SimChannelServer::Respond respond) {
        QJsonArray rows;
        // Without an open menu the rows stay an empty array; the rest of the reply is filled in
        // either way.
        if (QtStatusMenu* open = openMenu()) {
            const Menu& model = *open->model();
            for (std::size_t i = 0; i < model.items().size(); ++i) {
                const MenuItem& item = model.items()[i];
                rows.append(QJsonObject{{"separator", item.isSeparator},
                                        {"title", QString::fromStdString(item.title)},
                                        {"enabled", item.enabled},
                                        {"highlighted", model.highlightedIndex() == i}});
            }
        }
        respond(QJsonObject{{"ok", true},
                            {"image", imageWord(image_)},
                            {"template", image_.isTemplate && !image_.isNull()},
                            {"label", QString::fromStdString(label_)},
                            {"tooltip", QString::fromStdString(toolTip_)},
                            {"menuOpen", isMenuOpen()},
                            {"rows", rows}});
    });
    registrar_(clickTopic, [this](const QJsonObject& request, SimChannelServer::Respond respond) {
        const QString kindName = request.value("kind").toString();
        Click kind;
        if (kindName == "left") {
            kind = Click::left;
        } else if (kindName == "right") {
            kind = Click::right;
        } else if (kindName == "control-left") {
            kind = Click::controlLeft;
        } else if (kindName == "option-left") {
            kind = Click::optionLeft;
        } else {
            respond(failure("unknown click " + kindName.toStdString()));
            return;
        }
        // No "paths" key means the platform's own order. An empty array is something else: the
        // click is accepted and numbered but delivered to nobody.
        std::optional<std::vector<ClickPath>> paths;
        if (request.contains("paths")) {
            paths.emplace();
            // Every name is checked before the click is made, so one unknown name in the list
            // means that no path gets anything.
            for (const QJsonValue& p : request.value("paths").toArray()) {
                const QString name = p.toString();
                if (name == "button") {
                    paths->push_back(ClickPath::buttonAction);
                } else if (name == "local") {
                    paths->push_back(ClickPath::localMonitor);
                } else if (name == "global") {
                    paths->push_back(ClickPath::globalMonitor);
                } else {
                    respond(failure("unknown path " + name.toStdString()));
                    return;
                }
            }
        }
        std::string error;
        // A request without "event" passes 0, which takes the next number.
        if (!click(kind, paths, request.value("event").toInteger(0), error)) {
            respond(failure(error));
            return;
        }
        respondOkLater(respond);
    });
    registrar_(menuTopic, [this](const QJsonObject& request, SimChannelServer::Respond respond) {
        QtStatusMenu* open = openMenu();
        if (open == nullptr) {
            respond(failure("no menu is open"));
            return;
        }
        const QString verb = request.value("verb").toString();
        std::string error;
        if (verb == "close") {
            // Closing goes through the Escape key, as a person would do it, rather than by hiding
            // the menu directly.
            if (!person_.key(Qt::Key_Escape, error)) {
                respond(failure(error));
                return;
            }
            respondOkLater(respond);
            return;
        }
        const std::string title = request.value("title").toString().toStdString();
        const std::optional<std::size_t> index = open->model()->indexOf(title);
        QAction* action = index ? open->rowAction(*index) : nullptr;
        if (action == nullptr) {
            // The extra "usage" flag sets a title that matches no row apart from the other
            // failures of this topic.
            QJsonObject reply = failure("no row '" + title + "' in the menu");
            reply["usage"] = true;
            respond(reply);
            return;
        }
        // Only selecting needs an enabled row; the pointer may still hover over a disabled one.
        if (verb == "select" && !open->model()->items()[*index].enabled) {
            respond(failure("'" + title + "' is disabled"));
            return;
        }
        const QPoint row = open->actionGeometry(action).center();
        actThenAnswer(respond, [&] {
            if (verb == "select") {
                person_.click(open, row);
            } else {
                person_.hover(open, row, false);
            }
        });
    });
    registrar_(refreshTopic, [this](const QJsonObject&, SimChannelServer::Respond respond) {
        refreshSettings();
        respondOkLater(respond);
    });
}

void SimStatusItemHost::setVisible(bool visible) {
    visible_ = visible;
    redrawBar();
}

void SimStatusItemHost::setImage(const MenuImage& image) {
    image_ = image;
    redrawBar();
}

void SimStatusItemHost::setToolTip(const std::string& toolTip) {
    toolTip_ = toolTip;
    redrawBar();
}

void SimStatusItemHost::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    redrawBar();
}

void SimStatusItemHost::redrawBar() {
    // The two flags are kept apart: an item that is visible but pushed out is not drawn, and it
    // comes back when hidden_ clears, without another setVisible().
    bar_->setItem(image_, visible_ && !hidden_, toolTip_);
    // An open menu keeps the button highlighted even when the application has not asked for it.
    bar_->setHighlighted(highlighted_ || isMenuOpen());
}

// The monitor stays only as long as the returned registration; a caller that drops the result
// removes it at once.
std::unique_ptr<Registration> SimStatusItemHost::addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) {
    const std::uint64_t id = monitors_->next++;
    monitors_->locals.push_back({id, kind, std::move(monitor)});
    return std::make_unique<MonitorEntry>(std::weak_ptr<Monitors>(monitors_), id);
}

std::unique_ptr<Registration> SimStatusItemHost::addGlobalMonitor(StatusClick::Kind kind, GlobalMonitor monitor) {
    const std::uint64_t id = monitors_->next++;
    monitors_->globals.push_back({id, kind, std::move(monitor)});
    return std::make_unique<MonitorEntry>(std::weak_ptr<Monitors>(monitors_), id);
}

// After a click on the button this keeps giving that click's position, even if the real cursor has
// moved since; the cursor counts only before the first click.
QPoint SimStatusItemHost::mouseLocation() const {
    return pointer_ ? *pointer_ : QCursor::pos();
}

std::unique_ptr<Registration> SimStatusItemHost::observeAppearance(std::function<void()> handler) {
    return appearanceObservers_.add(std::move(handler));
}

QSize SimStatusItemHost::buttonSize() const {
    const QRect button = bar_->buttonRect();
    // With no button drawn the width is 0 but the height is still the bar's, whereas
    // buttonWindowFrame() gives no frame at all.
    return button.isEmpty() ? QSize(0, SimMenuBar::barHeight) : button.size();
}

std::optional<QRect> SimStatusItemHost::buttonWindowFrame() const {
    const QRect button = bar_->buttonRect();
    if (button.isEmpty()) {
        return std::nullopt;
    }
    return QRect(bar_->mapToGlobal(button.topLeft()), button.size());
}

QtStatusMenu* SimStatusItemHost::openMenu() const {
    // The pointer alone is not enough: a closed menu exists until its deferred deletion, and must
    // not count as open in the meantime.
    return menu_ && menu_->isVisible() ? menu_.data() : nullptr;
}

bool SimStatusItemHost::isMenuOpen() const {
    return openMenu() != nullptr;
}

void SimStatusItemHost::popUpMenu(std::shared_ptr<Menu> menu, QPoint positionInButton) {
    const QRect button = bar_->buttonRect();
    // The position is relative to the button's top left corner: with the button at (900, 0) in the
    // bar, (5, 24) becomes (905, 24) in the bar and is then mapped to the screen.
    showMenu(std::move(menu), bar_->mapToGlobal(button.topLeft() + positionInButton));
}

void SimStatusItemHost::showMenu(std::shared_ptr<Menu> menu, QPoint global) {
    // One menu at a time: a request made while another is open is dropped, and the open one stays.
    if (!menu || isMenuOpen()) {
        return;
    }
    auto* presenter = new QtStatusMenu(std::move(menu), dark_, QtStatusMenu::performStandardAction);
    presenter->setProperty(SimWidgetTree::chromeProperty, true);
    menu_ = presenter;
    // After the model heard of the close (connected first, in the presenter), the bar drops the highlight; the
    // presenter goes once the chosen row has been performed.
    QObject::connect(presenter, &QMenu::aboutToHide, presenter, [this, presenter] {
        // The signal comes just before the menu is hidden, so the redraw waits for the event loop.
        // With the bar as context, the call is dropped if the bar is destroyed first.
        QTimer::singleShot(0, bar_.get(), [this] { redrawBar(); });
        presenter->deleteLater();
    });
    presenter->popup(global);
    // Has to follow popup(), since the highlight depends on the menu being visible.
    redrawBar();
}

// The number is the caller's, so that a press and its release can share one; the timestamp is
// taken anew for each event.
StatusClick SimStatusItemHost::event(StatusClick::Kind kind, ModifierFlags modifiers, std::int64_t number) const {
    StatusClick click;
    click.kind = kind;
    click.modifiers = modifiers;
    click.eventNumber = number;
    click.timestamp = uptimeSeconds();
    click.inStatusButtonWindow = true;
    return click;
}

SimStatusItemHost::Verdict SimStatusItemHost::runLocal(const StatusClick& click) {
    // A copy: a monitor may add or remove monitors.
    const std::vector<Monitors::Local> snapshot = monitors_->locals;
    // Monitors run in the order they were added, and the first to swallow the click keeps it from
    // the rest. One added during the round is not in the copy and first hears the next event.
    for (const Monitors::Local& local : snapshot) {
        if (local.kind == click.kind && monitors_->has(local.id) && local.monitor(click) == MonitorVerdict::swallow) {
            return Verdict::swallowed;
        }
    }
    return Verdict::delivered;
}

void SimStatusItemHost::runGlobal(const StatusClick& click) {
    // Copied for the same reason as in runLocal(). There is no verdict here, so each monitor of
    // the kind that is still registered hears the click.
    const std::vector<Monitors::Global> snapshot = monitors_->globals;
    for (const Monitors::Global& global : snapshot) {
        if (global.kind == click.kind && monitors_->has(global.id)) {
            global.monitor(click);
        }
    }
}

void SimStatusItemHost::buttonTracking(const StatusClick& up, bool left) {
    // An attached menu takes left clicks and the button action is then not called; a right click
    // goes to the action even with a menu attached.
    if (left && attached_) {
        const QRect button = bar_->buttonRect();
        // The menu hangs from the bar's lower edge, its left side in line with the button's.
        showMenu(attached_, bar_->mapToGlobal(QPoint(button.left(), SimMenuBar::barHeight)));
        return;
    }
    if (action_) {
        // A copy: the action may replace itself.
        const ButtonAction action = action_;
        action(up);
    }
}

// True means that the button could be clicked, not that anything acted on it: a swallowed click
// returns true as well. The refusals come first and leave the event number and pointer untouched.
bool SimStatusItemHost::click(Click kind, const std::optional<std::vector<ClickPath>>& paths, std::int64_t eventNumber,
                              std::string& error) {
    if (!visible_) {
        error = "the application has no status item";
        return false;
    }
    if (hidden_) {
        error = "the status item is pushed out of the visible bar (menubar hidden 1)";
        return false;
    }
    ModifierFlags modifiers;
    if (kind == Click::controlLeft) {
        modifiers.bits = ModifierFlags::control;
    } else if (kind == Click::optionLeft) {
        modifiers.bits = ModifierFlags::option;
    }
    // With 7 as the last number, a request for 0 takes 8 and moves the counter to 8, while a
    // request for 5 uses 5 and leaves the counter at 7.
    const std::int64_t number = eventNumber > 0 ? eventNumber : lastEventNumber_ + 1;
    lastEventNumber_ = std::max(lastEventNumber_, number);
    // Set before anything is delivered, so a monitor or action that asks for mouseLocation() finds
    // the pointer on the button.
    if (const auto frame = buttonWindowFrame()) {
        pointer_ = frame->center();
    }
    // Control and option clicks are left clicks with a modifier bit, so only Click::right differs
    // here.
    const bool left = kind != Click::right;
    const StatusClick down = event(StatusClick::Kind::leftMouseDown, modifiers, number);
    const StatusClick up =
        event(left ? StatusClick::Kind::leftMouseUp : StatusClick::Kind::rightMouseUp, modifiers, number);

    if (!paths) {
        // As the platform delivers it: a swallowed event goes no further.
        if (left) {
            if (runLocal(down) == Verdict::swallowed) {
                return true;
            }
            // The menu opens on the press and ends the click here: neither the monitors for the
            // release nor the button action run.
            if (attached_) {
                buttonTracking(up, true);
                return true;
            }
        }
        if (runLocal(up) == Verdict::swallowed) {
            return true;
        }
        if (action_) {
            const ButtonAction action = action_;
            action(up);
        }
        return true;
    }
    // Each named path gets the click, as when the platform delivers one click more than once.
    for (const ClickPath path : *paths) {
        // Verdicts are ignored on named paths. A left click on local, button and global gives the
        // local monitors press and release, then the button its turn, then the global monitors
        // press and release, even if a local monitor swallowed it.
        switch (path) {
        case ClickPath::localMonitor:
            if (left) {
                runLocal(down);
            }
            runLocal(up);
            break;
        case ClickPath::buttonAction:
            buttonTracking(up, left);
            break;
        case ClickPath::globalMonitor:
            if (left) {
                runGlobal(down);
            }
            runGlobal(up);
            break;
        }
    }
    return true;
}

// The bar reports press and release in separate calls, so what links them is kept in members
// between the calls.
void SimStatusItemHost::physicalClick(StatusClick::Kind kind, ModifierFlags modifiers) {
    pointer_ = QCursor::pos();
    switch (kind) {
    case StatusClick::Kind::leftMouseDown: {
        // Cleared at each press, so a flag left over from a click whose release never arrived
        // cannot eat this one's.
        upTakenByMenu_ = false;
        const StatusClick down = event(kind, modifiers, ++lastEventNumber_);
        if (runLocal(down) == Verdict::swallowed) {
            return;
        }
        if (attached_) {
            upTakenByMenu_ = true;
            buttonTracking(down, true);
        }
        return;
    }
    case StatusClick::Kind::leftMouseUp:
        // Reads and clears the flag in one step, so just one release is withheld from the button.
        if (std::exchange(upTakenByMenu_, false)) {
            return;
        }
        break;
    case StatusClick::Kind::rightMouseUp:
        // A right click has no press event here, so its release takes the new number. From 7, a
        // left press and release both carry 8 and a right click after them carries 9.
        ++lastEventNumber_;
        break;
    }
    const StatusClick up = event(kind, modifiers, lastEventNumber_);
    if (runLocal(up) == Verdict::swallowed) {
        return;
    }
    if (action_) {
        const ButtonAction action = action_;
        action(up);
    }
}

void SimStatusItemHost::refreshSettings() {
    const SimMenuBarDevice::State state = device_.state();
    // A failed read changes nothing: the last known appearance and hidden flag stay in force.
    if (!state.error.empty()) {
        return;
    }
    hidden_ = state.hidden;
    const bool changed = state.dark != dark_;
    dark_ = state.dark;
    bar_->setDark(dark_);
    redrawBar();
    if (changed) {
        // Told last, when dark_ and the bar are up to date, so an observer that asks for
        // effectiveAppearance() gets the new value. A change of the hidden flag alone does not
        // notify.
        appearanceObservers_.notify();
    }
}

} // namespace tavrin
