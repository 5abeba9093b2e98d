#include "platform/macos/logic/MenuSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::macos {
namespace {

// The status menu as the model sees AppKit drive it: what it hears, in order.
struct Heard {
    std::vector<std::string> events;
    std::shared_ptr<Menu> menu = std::make_shared<Menu>();

    Heard() {
        for (const char* title : {"Arm", "Settings…"}) {
            MenuItem item;
            item.title = title;
            item.action = [this, title] { events.push_back(std::string("perform ") + title); };
            menu->addItem(std::move(item));
        }
        menu->addSeparator();
        menu->didClose = [this] { events.push_back("close"); };
        menu->willHighlightItem = [this](std::optional<std::size_t> index) {
            events.push_back(index ? "highlight " + std::to_string(*index) : "highlight none");
        };
    }
};

TEST(MenuSessionTest, TheCloseComesBeforeTheChosenRowWhicheverAppKitSendsFirst) {
    // AppKit's order varies: the delegate's close before the action, or the action before the close.
    for (bool closeFirst : {true, false}) {
        Heard heard;
        MenuSession session(heard.menu);
        session.willOpen();
        EXPECT_TRUE(session.isOpen());
        session.willHighlight(0);
        if (closeFirst) {
            session.didClose();
            session.chose(0);
        } else {
            session.chose(0);
            session.didClose();
        }
        EXPECT_FALSE(session.isOpen());
        EXPECT_EQ(heard.events, (std::vector<std::string>{"highlight 0", "close", "perform Arm"})) << closeFirst;
    }
}

TEST(MenuSessionTest, EachOpeningIsClosedOnceAndADismissalPerformsNothing) {
    Heard heard;
    MenuSession session(heard.menu);
    session.willOpen();
    session.willHighlight(2); // the separator: no row
    session.didClose();
    session.didClose();
    session.willOpen();
    session.willHighlight(1);
    session.chose(1);
    session.didClose();
    EXPECT_EQ(heard.events, (std::vector<std::string>{"close", "highlight 1", "close", "perform Settings…"}));
}

TEST(MenuSessionTest, TheModelMayDropItsMenuFromInsideTheCloseOrTheRow) {
    Heard heard;
    auto session = std::make_unique<MenuSession>(heard.menu);
    heard.menu->didClose = [&] {
        heard.events.push_back("close");
        heard.menu.reset(); // the owner lets go of its menu while it closes
    };
    session->willOpen();
    session->chose(0);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"close", "perform Arm"}));
}

} // namespace
} // namespace tavrin::macos
