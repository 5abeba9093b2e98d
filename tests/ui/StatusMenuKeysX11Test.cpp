// The status menu's key equivalents under a private Xvfb, pressed through the X server's own keyboard (xdotool):
// with Control held X11 types a control character, so only a match on the key itself finds the row.
#include "XvfbServer.h"
#include "platform/qt/QtStatusMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(StatusMenuKeysX11Test, ControlQChoosesTheQuitRowAndOtherKeysDoNot) {
    if (!testing::XvfbServer::executable() || testing::runCommand("command -v xdotool").code != 0) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    testing::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << server.error();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app(argc, argv);

    auto model = std::make_shared<Menu>();
    MenuItem quit;
    quit.title = "Quit Tavrin";
    quit.keyEquivalent = "q";
    quit.standardAction = StandardAction::terminate;
    model->addItem(quit);
    std::vector<StandardAction> performed;
    auto* menu = new QtStatusMenu(model, true, [&](StandardAction a) { performed.push_back(a); });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(eventually([&] { return menu->windowHandle() != nullptr && menu->windowHandle()->isExposed(); }));

    const std::string xdotool = "DISPLAY=" + server.display() + " xdotool key --clearmodifiers ";
    // Keys that are not the row's: Control-W, and Q with Shift added, leave the menu open.
    ASSERT_EQ(testing::runCommand(xdotool + "ctrl+w ctrl+shift+q").code, 0);
    // The menu holds the keyboard once it is mapped; a press sent before its grab went elsewhere and is sent again.
    bool chosen = false;
    for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
        ASSERT_EQ(testing::runCommand(xdotool + "ctrl+q").code, 0);
        chosen = eventually([&] { return !performed.empty(); }, 1s);
    }
    ASSERT_TRUE(chosen) << "Control-Q did not choose Quit";
    EXPECT_EQ(performed, std::vector<StandardAction>{StandardAction::terminate}) << "once, and only for Q";
}

} // namespace
} // namespace tavrin
