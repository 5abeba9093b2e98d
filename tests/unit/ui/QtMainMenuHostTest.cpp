#include "platform/qt/QtMainMenuHost.h"
#include "Tavrin/ui/MainMenuModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>
#include <vector>

namespace tavrin {
namespace {

struct QtMainMenuHostTest : ::testing::Test {
    int argc = 1;
    char name[24] = "tavrin_ui_unit_tests";
    char* argv[2] = {name, nullptr};
    // Made and ended by each test: a static one would outlive Qt's own statics at exit.
    QApplication application{argc, argv};

    // Sends the key to the widget through the application, as a keyboard would.
    static bool send(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        return QApplication::sendEvent(target, &press) && press.isAccepted();
    }
};

TEST_F(QtMainMenuHostTest, KeyEquivalentsWorkInEveryWindow) {
    int quits = 0;
    QtMainMenuHost host;
    host.installMainMenu(MainMenuModel::make([&] { ++quits; }));

    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    field->setFocus();

    send(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    // Editing keys reach the focused field, which handles them itself.
    field->setText("abc");
    field->selectAll();
    send(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    send(field, Qt::Key_Z, Qt::ControlModifier); // undo
    EXPECT_EQ(field->text(), "abc");
    // Plain letters and other modifiers are not equivalents.
    send(field, Qt::Key_Q, Qt::NoModifier);
    send(field, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(quits, 1);

    ASSERT_TRUE(window.isVisible());
    send(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST(MainMenuModelTest, ApplicationAndEditMenus) {
    const MainMenu menu = MainMenuModel::make([] {});
    ASSERT_EQ(menu.menus.size(), 2u);
    std::vector<std::string> rows;
    for (const auto& entry : menu.menus) {
        for (const MenuItem& item : entry.menu->items()) {
            std::string mods;
            if (item.keyModifiers.has(ModifierFlags::shift)) {
                mods += "shift-";
            }
            rows.push_back(item.isSeparator ? "-" : item.title + " " + mods + item.keyEquivalent);
        }
    }
    const std::vector<std::string> expected = {"Close Window w", "-",           "Quit Tavrin q", "Undo z",
                                               "Redo shift-z",   "-",           "Cut x",         "Copy c",
                                               "Paste v",        "Select All a"};
    EXPECT_EQ(rows, expected);
}

} // namespace
} // namespace tavrin
