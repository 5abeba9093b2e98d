/*
 * Exercises the Menu model without a native host: rows are added, then highlighted, performed or
 * replaced, and the tests compare the callbacks and return values that a host acts on. Each test
 * builds its own menu, so row indices start at zero and follow the order of adding, with
 * separators taking an index like any other row.
 */
#include "Tavrin/ports/Menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavrin {
namespace {

TEST(MenuTest, HighlightSkipsRowsThatCannotBeChosenAndReportsEachChangeOnce) {
    Menu menu;
    MenuItem disabled;
    disabled.title = "Pending";
    disabled.enabled = false;
    menu.addItem(disabled);
    MenuItem retry;
    retry.title = "Retry";
    menu.addItem(retry);
    menu.addSeparator();
    std::vector<std::optional<std::size_t>> told;
    menu.willHighlightItem = [&](std::optional<std::size_t> i) { told.push_back(i); };

    menu.highlight(1);
    menu.highlight(1);  // unchanged
    menu.highlight(0);  // disabled: nothing highlighted
    menu.highlight(2);  // a separator: still nothing
    menu.highlight(99); // out of range: still nothing
    // Five calls give two reports: the move to row 1, then one clearing at row 0. The separator
    // and index 99 find the highlight already empty, so they report nothing.
    EXPECT_EQ(told, (std::vector<std::optional<std::size_t>>{1, std::nullopt}));
    EXPECT_EQ(menu.highlightedIndex(), std::nullopt);
}

TEST(MenuTest, PerformRunsOnlyEnabledRowsWithAnActionAndSurvivesTheMenuBeingDropped) {
    auto menu = std::make_shared<Menu>();
    int runs = 0;
    std::weak_ptr<Menu> weak = menu;
    MenuItem drop;
    drop.title = "Drop";
    // The action releases the last owner but the host's reference keeps it alive across the call.
    drop.action = [&] {
        ++runs;
        menu.reset();
    };
    // The copy keeps the action, so if perform(0) ran it despite the cleared flag, runs would no
    // longer be 0.
    MenuItem off = drop;
    off.enabled = false;
    MenuItem standard;
    standard.title = "Copy";
    standard.standardAction = StandardAction::copy;
    menu->addItem(off);
    menu->addItem(standard);
    menu->addSeparator();
    // Index 3, since the separator before it holds index 2; the 7 tried below is past the end.
    const std::size_t dropIndex = menu->addItem(drop);

    const std::shared_ptr<Menu> host = menu;
    EXPECT_FALSE(host->perform(0));
    EXPECT_FALSE(host->perform(1)); // a standard action is the host's to send
    EXPECT_FALSE(host->perform(2));
    EXPECT_FALSE(host->perform(7));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(host->perform(dropIndex));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(menu);
    EXPECT_FALSE(weak.expired());
}

TEST(MenuTest, UpdatingARowTellsTheHost) {
    Menu menu;
    MenuItem row;
    row.title = "Armed";
    const std::size_t index = menu.addItem(row);
    std::vector<std::size_t> changed;
    menu.setChangeHandler([&](std::size_t i) { changed.push_back(i); });
    row.title = "Armed for Next Close";
    menu.updateItem(index, row);
    menu.updateItem(5, row); // out of range: ignored
    EXPECT_EQ(changed, std::vector<std::size_t>{index});
    EXPECT_EQ(menu.item(index)->title, "Armed for Next Close");
    // Lookup by title follows the replacement at once, so the old title finds nothing.
    EXPECT_EQ(menu.indexOf("Armed for Next Close"), index);
    EXPECT_EQ(menu.indexOf("Armed"), std::nullopt);
}

} // namespace
} // namespace tavrin
