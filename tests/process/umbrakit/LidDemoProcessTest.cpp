// tavrin-sim's lid-angle, key and lid-demo commands as a real process on a temporary state directory, with the
// test playing the lid and the Option key on the same simulated machine from its own process.
#include "platform/sim/lid/SimLidAngleDevice.h"
#include "platform/sim/lid/SimModifierKeysDevice.h"
#include "process/TavrinSimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::SimTestDir;
using testing::slurp;

// A tavrin-sim process; output goes to files so that no pipe can fill up. Killed if still running at the end.
class SimTool {
public:
    SimTool(const SimTestDir& dir, const std::vector<std::string>& args, const std::string& tag)
        : out_(dir.root() + "/" + tag + ".out"), err_(dir.root() + "/" + tag + ".err"),
          pid_(testing::spawnTavrinSim(dir, args, out_, err_)) {}
    // A copy would hold the same pid, and two destructors would then kill and reap one child.
    SimTool(const SimTool&) = delete;
    SimTool& operator=(const SimTool&) = delete;
    ~SimTool() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Exit status, or -1 when it had to be killed after the limit.
    int wait(std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child still runs, so the loop can enforce the
        // limit, which a blocking wait could not. The call that returns the pid has also reaped
        // the child.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                // The child is reaped by now, and a non-negative value keeps the destructor from
                // signalling its pid again. 1000 cannot be mistaken for a real exit status, which
                // lies between 0 and 255.
                status_ = 1000;
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    // Reads the file afresh on each call, so a test can poll the output while the process is still
    // running.
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

private:
    // Both paths must be declared before pid_: members are initialised in declaration order, and
    // the spawn call that yields pid_ reads them.
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int status_ = -1;
};

struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

// Runs one command to its end. The files are read after wait() has returned, so the result holds
// the complete output.
ToolResult tavrinSim(const SimTestDir& dir, const std::vector<std::string>& args) {
    SimTool tool(dir, args, "cmd");
    const int status = tool.wait();
    return {status, tool.out(), tool.err()};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(LidGestureCommands, SetAndPrintTheSensorAndTheKeys) {
    SimTestDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The rows build on each other and must stay in this order: every command is a new process,
    // and the state directory alone carries a value from one to the next. The rejected angles
    // leave 107 in place. 65536 is one more than a 16-bit angle can hold.
    const Case cases[] = {
        {{"get", "angle"}, 0, "110\n"},
        {{"angle", "107"}, 0, ""},
        {{"get", "angle"}, 0, "107\n"},
        {{"angle", "65536"}, 2, ""},
        {{"angle", "-3"}, 2, ""},
        {{"angle", "12abc"}, 2, ""},
        {{"get", "key", "option"}, 0, "hid up session up\n"},
        {{"key", "option", "down", "--session"}, 0, ""},
        {{"get", "key", "option"}, 0, "hid up session down\n"},
        {{"key", "option", "down"}, 0, ""},
        {{"key", "option", "up", "--session"}, 0, ""},
        {{"get", "key", "option"}, 0, "hid down session up\n"},
        {{"key", "option", "sideways"}, 2, ""},
        {{"key", "shift", "down"}, 2, ""},
        {{"lid-angle", "devices", "3"}, 2, ""},
        {{"lid-angle", "fail-reads", "5"}, 0, ""},
        {{"lid-angle", "vanish"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const ToolResult r = tavrinSim(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // For a rejected command just the status is compared, so the wording of its error message
        // is free to change.
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.out);
        }
    }
    // Shows what the rows above left behind, including the five failing reads, which are still
    // pending because no command has used them up.
    const ToolResult show = tavrinSim(dir, {"show"});
    EXPECT_TRUE(contains(show.out, "lid-angle sensor: vanished")) << show.out;
    EXPECT_TRUE(contains(show.out, "next reads: failing 5")) << show.out;
    EXPECT_TRUE(contains(show.out, "modifier keys: option hid down, session up")) << show.out;

    // With the sensor vanished the demo fails at run time with status 1, unlike the status 2 of
    // the malformed commands above.
    const ToolResult demo = tavrinSim(dir, {"lid-demo", "1"});
    EXPECT_EQ(demo.status, 1);
    EXPECT_TRUE(contains(demo.err, "no lid-angle sensor")) << demo.err;

    // A reset must also bring back the vanished sensor, or the following read could not print the
    // initial 110.
    EXPECT_EQ(tavrinSim(dir, {"reset"}).status, 0);
    EXPECT_EQ(tavrinSim(dir, {"get", "angle"}).out, "110\n");
    EXPECT_EQ(tavrinSim(dir, {"get", "key", "option"}).out, "hid up session up\n");
}

TEST(LidGestureCommands, LidDemoReportsAnOptionAndCloseGesture) {
    SimTestDir dir;
    std::string error;
    auto machine = SimMachine::open(dir.state(), error);
    ASSERT_TRUE(machine) << error;
    auto lid = SimLidAngleDevice::open(machine, error);
    auto keys = SimModifierKeysDevice::open(machine, error);
    ASSERT_TRUE(lid && keys) << error;

    SimTool demo(dir, {"lid-demo", "4"}, "demo");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The gesture must not begin before the demo has announced itself, or its first steps could go
    // unseen. If the line does not appear within 10 s the test goes on, and the checks on the
    // output fail.
    while (!contains(demo.out(), "lid-demo: 4 s") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Each state is held for several 33 ms samples, so a loaded machine still sees every step.
    std::this_thread::sleep_for(200ms);
    keys->setKeys(umbra::EventSourceState::hidSystem, umbra::kEventFlagMaskAlternate, true);
    keys->setKeys(umbra::EventSourceState::combinedSession, umbra::kEventFlagMaskAlternate, true);
    std::this_thread::sleep_for(400ms);
    // The lid starts at 110, so 107 is the third degree of closing, which gives the "closed 3deg"
    // expected below. The jump to 60 then produces the progress line. All steps together take
    // about 1.4 s, well inside the demo's 4 s.
    for (std::uint16_t a : {109, 108, 107, 60}) {
        lid->setAngle(a);
        std::this_thread::sleep_for(200ms);
    }
    // Option has to be released before the lid rises, since the step back up is meant to happen
    // without it.
    keys->reset();
    lid->setAngle(75); // 15 degrees back up without Option: the activation is undone
    ASSERT_EQ(demo.wait(), 0) << demo.err();
    const std::string out = demo.out();
    EXPECT_TRUE(contains(out, "diag gesture: armed via tilt @107deg (closed 3deg) [hid=1 ses=1]")) << out;
    EXPECT_TRUE(contains(out, "activation on")) << out;
    EXPECT_TRUE(contains(out, "progress 0.573 angle 60")) << out;
    EXPECT_TRUE(contains(out, "activation off")) << out;
    EXPECT_LT(out.find("activation on"), out.find("progress 0.573 angle 60"));
    EXPECT_TRUE(contains(out, "lid-demo: done, not activated")) << out;
}

} // namespace
} // namespace tavrin
