/*
 * Drives the simulated root domain device through separate views of one state directory and checks
 * that what one view changes, another reads back. Each test builds its own Machine on a fresh
 * temporary directory, then works with selector 12 (input 1 sets the override, input 0 clears it),
 * opens, assertions, injected failures and the call log. Two tests fork real children, because
 * failure counts and assertion lifetimes have to hold between processes and not just between
 * objects.
 */
#include "platform/sim/machine/SimRootDomainDevice.h"
#include "unit/sim/SimTestDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrin {
namespace {

using testing::SimTestDir;
using Failure = SimRootDomainDevice::Failure;
constexpr std::int32_t ok = SimRootDomainDevice::kIOReturnSuccess;
constexpr std::int32_t error = SimRootDomainDevice::kIOReturnError;

// Member order matters: destruction runs backwards, so the device goes first, then the machine,
// and the directory is removed last.
struct Machine {
    SimTestDir dir;
    std::shared_ptr<SimMachine> machine;
    std::unique_ptr<SimRootDomainDevice> device;

    Machine() {
        std::string e;
        machine = SimMachine::open(dir.state(), e);
        device = machine ? SimRootDomainDevice::open(machine, e) : nullptr;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros do not compile inside a
        // constructor.
        EXPECT_TRUE(device) << e;
    }
    // A second view of the same machine, as another process has.
    std::unique_ptr<SimRootDomainDevice> another() const {
        // Goes through SimMachine::open again instead of handing over the machine member, so the
        // second view depends on nothing but the directory path.
        std::string e;
        return SimRootDomainDevice::open(SimMachine::open(dir.state(), e), e);
    }
};

// The next N calls of a kind fail without changing anything; the one after works. The counter is shared state: a
// second view of the machine sees and consumes the same failures.
TEST(SimRootDomainDevice, InjectedFailuresCountDownAcrossViews) {
    struct Case {
        Failure kind;
        int count;
    };
    const Case cases[] = {{Failure::set, 1}, {Failure::set, 3}, {Failure::clear, 2}, {Failure::assertion, 2}};
    for (const Case& c : cases) {
        // Packs kind and count into one number for the failure message: a kind of value 1 with
        // count 3 shows as 103.
        SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.count);
        Machine m;
        auto other = m.another();
        // The override has to be on before a clear can be seen to fail or to work, so it is set
        // before any failure is armed.
        if (c.kind == Failure::clear) {
            ASSERT_EQ(m.device->callScalarMethod(12, 1), ok);
        }
        m.device->failNext(c.kind, c.count);
        EXPECT_EQ(other->pendingFailures(c.kind), c.count);
        auto call = [&](SimRootDomainDevice& d) {
            switch (c.kind) {
            case Failure::set:
                return d.callScalarMethod(12, 1);
            case Failure::clear:
                return d.callScalarMethod(12, 0);
            case Failure::assertion: {
                // The hold is local, so an assertion that does get created has lost its holder by
                // the time the lambda returns.
                SimAssertionHold hold;
                return d.createAssertion("PreventUserIdleSystemSleep", 255, "test", hold);
            }
            }
            return ok;
        };
        for (int i = 0; i < c.count; ++i) {
            // Read afresh for each call: the flag is off throughout the failing sets and on
            // throughout the failing clears, and a failed call must leave it so.
            const bool overrideBefore = m.device->overrideSet();
            // The views take turns. With count 3 the calls go to m.device, other, m.device, and
            // all three fail only if both views draw on one counter.
            EXPECT_EQ(call(i % 2 == 0 ? *m.device : *other), error);
            EXPECT_EQ(m.device->overrideSet(), overrideBefore);
        }
        EXPECT_EQ(call(*other), ok);
        EXPECT_EQ(m.device->pendingFailures(c.kind), 0);
        if (c.kind == Failure::set) {
            EXPECT_TRUE(m.device->overrideSet());
        }
        if (c.kind == Failure::clear) {
            EXPECT_FALSE(m.device->overrideSet());
        }
    }
}

// Processes racing for a limited number of injected failures get exactly that many between them.
TEST(SimRootDomainDevice, ConcurrentProcessesConsumeEachFailureOnce) {
    Machine m;
    constexpr int injected = 37;
    constexpr int processes = 4;
    constexpr int callsEach = 30;
    // Armed before the fork so that all children race for the same 37. They make 4 * 30 = 120
    // calls, enough to use up every failure, while one child's 30 calls cannot, so at least two
    // children must share them.
    m.device->failNext(Failure::clear, injected);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Opened after the fork, so each child works through its own view and not through one
            // inherited from the parent.
            auto d = m.another();
            // Travels back as the exit status, which keeps only eight bits; at most 30 fits.
            // Leaving by _exit also skips the destructor of the inherited Machine, which would
            // otherwise remove the directory while others use it.
            int failures = 0;
            // A child that could not open its view makes no calls and exits with 0; the log would
            // then hold fewer than 120 entries.
            for (int i = 0; i < callsEach && d; ++i) {
                failures += d->callScalarMethod(12, 0) == error ? 1 : 0;
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    int total = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS means something only after a normal exit, so a child ended by a signal stops
        // the test before its status is added.
        ASSERT_TRUE(WIFEXITED(status));
        total += WEXITSTATUS(status);
    }
    EXPECT_EQ(total, injected);
    // Failed calls are logged like successful ones, so the log holds 120 entries and not 120 - 37
    // = 83.
    EXPECT_EQ(m.device->calls().size(), static_cast<std::size_t>(processes * callsEach));
}

TEST(SimRootDomainDevice, OpeningReflectsTheServiceAndTheOpenFlag) {
    Machine m;
    EXPECT_EQ(m.device->openConnection(), ok);
    m.device->setOpenFails(true);
    EXPECT_EQ(m.device->openConnection(), SimRootDomainDevice::kIOReturnNotPermitted);
    // Switched back first, so that the next refusal comes from the absent service alone.
    m.device->setOpenFails(false);
    m.device->setServicePresent(false);
    EXPECT_EQ(m.device->openConnection(), SimRootDomainDevice::kIOReturnNoDevice);
    const auto calls = m.device->calls();
    // Refused opens are logged too, in call order, each with its result in hex.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find(" " + std::to_string(::getpid()) + " open 0x00000000"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("open 0xe00002e2"), std::string::npos) << calls[1];
    EXPECT_NE(calls[2].find("open 0xe00002c0"), std::string::npos) << calls[2];
}

TEST(SimRootDomainDevice, OtherSelectorsAreUnsupportedAndChangeNothing) {
    Machine m;
    // Input 1 is what would set the override on selector 12, so the flag staying off shows that
    // the selector was checked.
    EXPECT_EQ(m.device->callScalarMethod(13, 1), SimRootDomainDevice::kIOReturnUnsupported);
    EXPECT_FALSE(m.device->overrideSet());
}

TEST(SimRootDomainDevice, ABlockingClearIsConsumedOnceAndThenAnswers) {
    Machine m;
    ASSERT_EQ(m.device->callScalarMethod(12, 1), ok);
    m.device->setClearBlockSeconds(1);
    EXPECT_EQ(m.device->callScalarMethod(12, 0), ok);
    EXPECT_EQ(m.device->clearBlockSeconds(), 0);
    EXPECT_FALSE(m.device->overrideSet());
}

// An assertion lives as long as its holder: released, or gone with a process that died holding it.
TEST(SimRootDomainDevice, AssertionsEndWithTheirHolder) {
    Machine m;
    {
        SimAssertionHold hold;
        ASSERT_EQ(m.device->createAssertion("PreventUserIdleSystemSleep", 255, "Tavrin: keeping Mac awake", hold), ok);
        // Read through a second view, so the assertion has to be found in the shared state and not
        // in the object that created it.
        const auto live = m.another()->assertions();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].pid, ::getpid());
        EXPECT_EQ(live[0].type, "PreventUserIdleSystemSleep");
        EXPECT_EQ(live[0].level, 255u);
        EXPECT_EQ(live[0].name, "Tavrin: keeping Mac awake");
        // Released while hold is still in scope, so the empty list comes from the release and not
        // from the hold's destruction.
        EXPECT_EQ(m.device->releaseAssertion(hold), ok);
        EXPECT_TRUE(m.device->assertions().empty());
    }
    // Created before the fork so that both processes have its ends.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SimAssertionHold hold;
        const bool created = m.another()->createAssertion("PreventUserIdleSystemSleep", 255, "child", hold) == ok;
        const char byte = created ? 'y' : 'n';
        // The parent reads the byte; a child that cannot write it ends, and the parent reads the end instead.
        if (::write(ready[1], &byte, 1) != 1) {
            ::_exit(1);
        }
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has reported. Without this wait the list could be read before the
    // child's assertion exists.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    const auto whileAlive = m.device->assertions();
    ASSERT_EQ(whileAlive.size(), 1u);
    EXPECT_EQ(whileAlive[0].pid, pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // SIGKILL lets the child run no cleanup, and waitpid has made sure it is gone, so the entry
    // has to vanish through the death of its holder alone.
    EXPECT_TRUE(m.device->assertions().empty());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SimRootDomainDevice, ResetRestoresAFreshMachineInPlace) {
    Machine m;
    auto other = m.another();
    // Everything read back after the reset is first moved off its fresh value; this call covers
    // both the override and the call log.
    m.device->callScalarMethod(12, 1);
    m.device->setServicePresent(false);
    m.device->setOpenFails(true);
    // Armed after the override was set, or that set would use up one of the four failures and
    // leave the override off.
    m.device->failNext(Failure::set, 4);
    m.device->setClearBlockSeconds(9);
    ASSERT_TRUE(m.device->setProperty("AppleClamshellState", true).ok);
    ASSERT_TRUE(m.device->reset().ok);
    // The other view shares the page, so it sees the reset without reopening.
    EXPECT_FALSE(other->overrideSet());
    EXPECT_TRUE(other->servicePresent());
    EXPECT_FALSE(other->openFails());
    EXPECT_EQ(other->pendingFailures(Failure::set), 0);
    EXPECT_EQ(other->clearBlockSeconds(), 0);
    EXPECT_TRUE(other->calls().empty());
    EXPECT_FALSE(other->property("AppleClamshellState"));

    // A call log that cannot be emptied fails the reset rather than being read back as the next run's calls.
    const std::string log = m.machine->path("calls.log");
    ASSERT_EQ(::unlink(log.c_str()), 0);
    // A directory under the log's name cannot be opened for writing even by root, so the failure
    // does not depend on who runs the test.
    ASSERT_EQ(::mkdir(log.c_str(), 0700), 0);
    const SimStatus failed = m.device->reset();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("cannot empty " + log), std::string::npos) << failed.error;
}

} // namespace
} // namespace tavrin
