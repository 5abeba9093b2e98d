#pragma once

#include "Tavrin/ports/StatusItemHost.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin::testing {

// A status item that delivers clicks as the platform does: local monitors first (one may swallow), then the
// attached menu for a left-mouse-down, else the button action for the mouse-up. Menus stay open until closed here.
class FakeStatusItemHost final : public StatusItemHost {
public:
    bool visible = false;
    MenuImage currentImage;
    std::string label;
    std::string tip;
    bool highlighted = false;
    int highlightChanges = 0;
    Appearance appearance = Appearance::light;
    QSize size{24, 22};
    std::optional<QRect> frame = QRect(1200, 0, 24, 22);
    QPoint mouse{1210, 10};
    ButtonAction action;
    std::shared_ptr<Menu> attached;
    // The menu on screen and whether it was popped up rather than opened from the attachment.
    std::shared_ptr<Menu> open;
    bool openIsPopUp = false;
    std::optional<QPoint> popUpPoint;
    int menusOpened = 0;

    // One click: left (down, then up), right (up), with modifiers, on the paths of a real click.
    void clickLeft(ModifierFlags modifiers = {}, std::int64_t number = 1, double timestamp = 1.0) {
        StatusClick down{StatusClick::Kind::leftMouseDown, modifiers, number, timestamp, true};
        if (runLocal(down)) {
            return;
        }
        if (attached && !open) {
            show(attached, false);
            return;
        }
        StatusClick up{StatusClick::Kind::leftMouseUp, modifiers, number + 1, timestamp + 0.1, true};
        if (runLocal(up)) {
            return;
        }
        if (action) {
            action(up);
        }
    }
    void clickRight(std::int64_t number = 1, double timestamp = 1.0) {
        StatusClick up{StatusClick::Kind::rightMouseUp, {}, number, timestamp, true};
        if (runLocal(up)) {
            return;
        }
        if (action) {
            action(up);
        }
    }
    // A right-mouse-up seen by the global monitors only (delivered to another application).
    void globalRight(std::int64_t number, double timestamp) {
        StatusClick up{StatusClick::Kind::rightMouseUp, {}, number, timestamp, true};
        for (auto& [id, m] : globals) {
            if (m.kind == up.kind) {
                m.fn(up);
            }
        }
    }
    // Delivers on one path only.
    StatusItemHost::MonitorVerdict local(const StatusClick& click) {
        return runLocal(click) ? MonitorVerdict::swallow : MonitorVerdict::pass;
    }
    void button(const StatusClick& click) {
        if (action) {
            action(click);
        }
    }

    void hover(std::optional<std::size_t> index) { open->highlight(index); }
    void dismiss() {
        const std::shared_ptr<Menu> menu = std::exchange(open, nullptr);
        if (menu) {
            menu->close();
        }
    }
    void choose(const std::string& title) {
        const std::shared_ptr<Menu> menu = std::exchange(open, nullptr);
        const auto index = menu->indexOf(title);
        menu->close();
        if (index) {
            menu->perform(*index);
        }
    }
    void switchAppearance(Appearance a) {
        appearance = a;
        for (auto& [id, fn] : appearanceObservers) {
            fn();
        }
    }
    std::size_t localMonitorCount() const { return locals.size(); }
    std::size_t globalMonitorCount() const { return globals.size(); }

    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setImage(const MenuImage& image) override { currentImage = image; }
    MenuImage image() const override { return currentImage; }
    void setAccessibilityLabel(const std::string& l) override { label = l; }
    std::string accessibilityLabel() const override { return label; }
    void setToolTip(const std::string& t) override { tip = t; }
    std::string toolTip() const override { return tip; }
    void setHighlighted(bool h) override {
        highlighted = h;
        ++highlightChanges;
    }
    bool isHighlighted() const override { return highlighted; }
    void setButtonAction(ButtonAction a) override { action = std::move(a); }
    std::unique_ptr<Registration> addLocalMonitor(StatusClick::Kind kind, LocalMonitor monitor) override {
        const int id = nextId++;
        locals.emplace(id, Local{kind, std::move(monitor)});
        return std::make_unique<Erase<Local>>(locals, id);
    }
    std::unique_ptr<Registration> addGlobalMonitor(StatusClick::Kind kind, GlobalMonitor monitor) override {
        const int id = nextId++;
        globals.emplace(id, Global{kind, std::move(monitor)});
        return std::make_unique<Erase<Global>>(globals, id);
    }
    QPoint mouseLocation() const override { return mouse; }
    void attachMenu(std::shared_ptr<Menu> menu) override { attached = std::move(menu); }
    void detachMenu() override { attached.reset(); }
    std::shared_ptr<Menu> attachedMenu() const override { return attached; }
    void popUpMenu(std::shared_ptr<Menu> menu, QPoint position) override {
        popUpPoint = position;
        show(std::move(menu), true);
    }
    bool isMenuOpen() const override { return open != nullptr; }
    Appearance effectiveAppearance() const override { return appearance; }
    std::unique_ptr<Registration> observeAppearance(std::function<void()> handler) override {
        const int id = nextId++;
        appearanceObservers.emplace(id, std::move(handler));
        return std::make_unique<Erase<std::function<void()>>>(appearanceObservers, id);
    }
    QSize buttonSize() const override { return size; }
    std::optional<QRect> buttonWindowFrame() const override { return frame; }

private:
    struct Local {
        StatusClick::Kind kind;
        LocalMonitor fn;
    };
    struct Global {
        StatusClick::Kind kind;
        GlobalMonitor fn;
    };
    template <class T> struct Erase final : Registration {
        Erase(std::map<int, T>& m, int i) : map(m), id(i) {}
        ~Erase() override { map.erase(id); }
        std::map<int, T>& map;
        int id;
    };

    bool runLocal(const StatusClick& click) {
        for (auto& [id, m] : locals) {
            if (m.kind == click.kind && m.fn(click) == MonitorVerdict::swallow) {
                return true;
            }
        }
        return false;
    }
    void show(std::shared_ptr<Menu> menu, bool popUp) {
        open = std::move(menu);
        openIsPopUp = popUp;
        ++menusOpened;
    }

    int nextId = 1;
    std::map<int, Local> locals;
    std::map<int, Global> globals;
    std::map<int, std::function<void()>> appearanceObservers;
};

} // namespace tavrin::testing
