/*
 * Checks that an announcement goes to Qt where it has announcement events, from 6.8 on, and
 * otherwise reaches the log callback with its full text.
 */
#include "platform/qt/QtAccessibilityAnnouncements.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(QtAccessibilityAnnouncementsTest, AQtWithoutAnnouncementEventsLogsWhatWouldHaveBeenSpoken) {
    int argc = 1;
    char name[] = "announcements";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    std::vector<std::string> lines;
    // Copied into a string, because the view may not stay valid after the callback returns.
    QtAccessibilityAnnouncements announcements([&](std::string_view line) { lines.emplace_back(line); });
    announcements.announce("How it works", AccessibilityAnnouncements::highPriority);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    EXPECT_TRUE(lines.empty()) << "posted to the accessibility bridge";
#else
    EXPECT_EQ(lines, std::vector<std::string>{
                         "accessibility: announcement not spoken (no announcement support): How it works"});
#endif
}

} // namespace
} // namespace tavrin
