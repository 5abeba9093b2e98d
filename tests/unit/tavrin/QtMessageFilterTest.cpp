/*
 * Tests a filter that drops a few routine Qt messages, first through its predicate on a table of
 * texts and then installed for real. Order matters in the second part: the filter passes messages
 * on to the handler that was in place when it was installed, so the capturing one goes in first.
 */
#include "Tavrin/runtime/QtMessageFilter.h"

#include "fakes/FreshProcess.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace tavrin {
namespace {

// The false cases are mostly near misses. A source position after the tray signal is accepted, but
// a stray "x" is not; another signal, another class, or "slot" for "signal" is kept, and so is a
// known note with text put before or after it.
TEST(QtMessageFilterTest, OnlyQtsRoutineNotesAreDropped) {
    struct Case {
        const char* message;
        bool dropped;
    };
    const Case cases[] = {
        {"This plugin does not support raise()", true},
        {"This plugin does not support grabbing the keyboard", true},
        {"This plugin does not support propagateSizeHints()", true},
        {"QRhi* initializeRHI(QRhi*) : No RHI backend. Using CPU conversion.", true},
        // Qt's X11 tray code under another platform plugin, as a release Qt and a debug one word it.
        {"QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)", true},
        {"QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*) in "
         "qsystemtrayicon_x11.cpp:78",
         true},
        // Any other failed connection is a fault.
        {"QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)x", false},
        {"QObject::connect: No such signal QPlatformNativeInterface::screenAdded(QScreen*)", false},
        {"QObject::connect: No such signal tavrin::StatusItemHost::systemTrayWindowChanged(QScreen*)", false},
        {"QObject::connect: No such slot QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)", false},
        {"launch", false},
        {"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", false},
        {"qt.svg: Cannot open file '/x/orb-active.svg'", false},
        {"No RHI backend. Using CPU conversion. and more", false},
        {"Tavrin: This plugin does not support raise()", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(QtMessageFilter::isRoutineNote(QString::fromUtf8(k.message)), k.dropped) << k.message;
    }
}

std::vector<QString>& received() {
    // A Qt message handler is a plain function pointer and can capture nothing, so the messages
    // are collected in a static.
    static std::vector<QString> messages;
    return messages;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    received().push_back(message);
    // Also printed, so that captured messages still show in the test's output.
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

TEST(QtMessageFilterTest, InstalledItPassesEverythingElseToTheHandlerBefore) {
    if (!testing::inFreshProcess()) { // the filter is installed once per process, in front of one handler
        return;
    }
    qInstallMessageHandler(capture);
    QtMessageFilter::install();
    QtMessageFilter::install(); // a second call changes nothing
    qWarning("This plugin does not support raise()");
    qWarning("kept");
    qDebug("also kept");
    // Comparing the whole vector checks that the routine note is absent and that the others arrive
    // once each, in order.
    EXPECT_EQ(received(), (std::vector<QString>{"kept", "also kept"}));
}

} // namespace
} // namespace tavrin
