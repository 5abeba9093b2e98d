/*
 * Describes the main menu as plain data: rows carry a standard action and a shortcut, and quitting
 * also carries a callback. The host that installs the menu gives it effect.
 */
#include "Tavrin/ui/MainMenuModel.h"

#include <memory>
#include <string>
#include <utility>

namespace tavrin::MainMenuModel {
namespace {

// Command alone is the default modifier, so a row names its modifiers only when it needs others.
MenuItem standard(const std::string& title, StandardAction action, const std::string& key,
                  ModifierFlags modifiers = ModifierFlags{ModifierFlags::command}) {
    MenuItem item;
    item.title = title;
    item.standardAction = action;
    item.keyEquivalent = key;
    item.keyModifiers = modifiers;
    return item;
}

} // namespace

MainMenu make(std::function<void()> terminate) {
    auto application = std::make_shared<Menu>();
    application->addItem(standard("Close Window", StandardAction::performClose, "w"));
    application->addSeparator();
    MenuItem quit = standard("Quit Tavrin", StandardAction::terminate, "q");
    // The one row with a callback of its own; the others leave action unset and rely on
    // standardAction.
    quit.action = std::move(terminate);
    application->addItem(std::move(quit));

    auto edit = std::make_shared<Menu>();
    edit->addItem(standard("Undo", StandardAction::undo, "z"));
    // Redo shares the key "z" with Undo, so the added shift is what tells the two apart.
    edit->addItem(
        standard("Redo", StandardAction::redo, "z", ModifierFlags{ModifierFlags::shift | ModifierFlags::command}));
    edit->addSeparator();
    edit->addItem(standard("Cut", StandardAction::cut, "x"));
    edit->addItem(standard("Copy", StandardAction::copy, "c"));
    edit->addItem(standard("Paste", StandardAction::paste, "v"));
    edit->addItem(standard("Select All", StandardAction::selectAll, "a"));

    MainMenu menu;
    menu.menus.push_back({"Tavrin", std::move(application)});
    menu.menus.push_back({"Edit", std::move(edit)});
    return menu;
}

} // namespace tavrin::MainMenuModel
