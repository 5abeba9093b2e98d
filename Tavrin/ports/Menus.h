#pragma once

#include <QColor>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// Modifier keys of a key equivalent or a mouse event, as bits.
struct ModifierFlags {
    enum : std::uint32_t {
        none = 0,
        shift = 1u << 0,
        control = 1u << 1,
        option = 1u << 2,
        command = 1u << 3,
    };
    std::uint32_t bits = none;

    bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
    friend bool operator==(ModifierFlags, ModifierFlags) = default;
};

// An image a menu bar or menu draws. A template image is a shape: the host draws its alpha in the text colour of
// the place it is drawn (the bar's, a highlighted row's), ignoring its colours. The QImage carries its device pixel
// ratio; its size in points is size() / devicePixelRatio(). A null QImage is no image.
struct MenuImage {
    QImage image;
    bool isTemplate = false;
    std::string accessibilityDescription;
    // What it shows, for instruments that report the icon in words: a bundle image's name ("orb-active") or
    // "symbol NAME"; kept by the image operations, empty when unknown.
    std::string name{};

    bool isNull() const { return image.isNull(); }
};

// Actions every application menu knows, sent to the focused window or the application by the host.
enum class StandardAction {
    none,
    performClose, // close the key window
    terminate,    // quit the application
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
};

enum class MenuFontWeight { regular, medium, semibold, bold };

// One row of a menu.
struct MenuItem {
    bool isSeparator = false;
    std::string title;
    // The attributed title's colour; none draws the host's normal (or highlighted) text colour.
    std::optional<QColor> titleColor;
    MenuFontWeight titleWeight = MenuFontWeight::regular;
    // The title's font size in points; 0 is the host's menu font size.
    double titlePointSize = 0;
    MenuImage image;
    bool enabled = true;
    // A single lower-case character ("q"); empty for none. Shown at the row's right and active while the menu is open.
    std::string keyEquivalent;
    ModifierFlags keyModifiers{ModifierFlags::command};
    // What choosing the row does; ignored for separators and disabled rows.
    std::function<void()> action;
    StandardAction standardAction = StandardAction::none;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
};

// A menu the platform draws: its rows in order and the delegate callbacks the owner of the menu sets. Shared between
// the owner and the host showing it; main thread only.
//
// The host, while the menu is open: calls highlight() whenever the highlighted row changes (none when the pointer
// leaves every row), redraws a row when its change handler reports it, and on choosing a row or dismissing the
// menu calls close() first and then, for a chosen row, perform(index), as the platform's menus do. It holds its
// own reference to the menu across those calls: the owner may drop the menu from inside them.
class Menu {
public:
    Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // Building (before the menu is shown). Returns the row's index.
    std::size_t addItem(MenuItem item) {
        items_.push_back(std::move(item));
        return items_.size() - 1;
    }
    std::size_t addSeparator() { return addItem(MenuItem::separator()); }

    const std::vector<MenuItem>& items() const { return items_; }
    const MenuItem* item(std::size_t index) const { return index < items_.size() ? &items_[index] : nullptr; }
    // The first row with this title, none when there is none.
    std::optional<std::size_t> indexOf(const std::string& title) const {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!items_[i].isSeparator && items_[i].title == title) {
                return i;
            }
        }
        return std::nullopt;
    }

    // Changing a row while the menu is open (the highlight delegate restyles a row); the host is told.
    void updateItem(std::size_t index, MenuItem item) {
        if (index >= items_.size()) {
            return;
        }
        items_[index] = std::move(item);
        if (changeHandler_) {
            changeHandler_(index);
        }
    }

    // Delegate callbacks, set by the owner of the menu.
    std::function<void(std::optional<std::size_t> index)> willHighlightItem;
    std::function<void()> didClose;

    // Host side.
    void setChangeHandler(std::function<void(std::size_t index)> handler) { changeHandler_ = std::move(handler); }
    void highlight(std::optional<std::size_t> index) {
        if (index && (*index >= items_.size() || items_[*index].isSeparator || !items_[*index].enabled)) {
            index.reset();
        }
        if (index == highlighted_) {
            return;
        }
        highlighted_ = index;
        if (willHighlightItem) {
            willHighlightItem(index);
        }
    }
    std::optional<std::size_t> highlightedIndex() const { return highlighted_; }
    void close() {
        highlighted_.reset();
        if (didClose) {
            const std::function<void()> callback = didClose;
            callback();
        }
    }
    // Runs the row's action; false for a separator, a disabled row, a row without action or an index out of range.
    // A standard action is the host's to send; this answers false for it.
    bool perform(std::size_t index) {
        if (index >= items_.size() || items_[index].isSeparator || !items_[index].enabled || !items_[index].action) {
            return false;
        }
        // A copy: the action may rebuild or drop this menu.
        const std::function<void()> action = items_[index].action;
        action();
        return true;
    }

private:
    std::vector<MenuItem> items_;
    std::optional<std::size_t> highlighted_;
    std::function<void(std::size_t)> changeHandler_;
};

// The application's main menu: titled menus in order (the first is the application menu).
struct MainMenu {
    struct Entry {
        std::string title;
        std::shared_ptr<Menu> menu;
    };
    std::vector<Entry> menus;
};

// Installs the main menu, whose key equivalents work in every window of the application.
class MainMenuHost {
public:
    MainMenuHost() = default;
    MainMenuHost(const MainMenuHost&) = delete;
    MainMenuHost& operator=(const MainMenuHost&) = delete;
    virtual ~MainMenuHost() = default;

    // Replaces the main menu. Main thread.
    virtual void installMainMenu(MainMenu menu) = 0;
};

} // namespace tavrin
