/*
 * Tests the URL queue kept in url-queue.json inside the state directory: its bounds on count and
 * bytes, and what becomes of a file that cannot be used. The fixture opens the machine and wraps
 * append and take so that both run inside machine->locked, whereas peek needs only the machine.
 * Broken files are written directly, then followed through peek, take and the file system, so that
 * the reported SetAside is checked against what is on disk.
 */
#include "platform/sim/machine/SimUrlQueue.h"
#include "unit/sim/SimTestDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::SimTestDir;

struct SimUrlQueueTest : ::testing::Test {
    SimTestDir dir;
    std::shared_ptr<SimMachine> machine;

    void SetUp() override {
        std::string error;
        machine = SimMachine::open(dir.state(), error);
        ASSERT_TRUE(machine) << error;
    }
    SimStatus append(const std::vector<std::string>& urls, SimUrlQueue::SetAside* aside = nullptr) {
        // Receives the report when the test passes no SetAside of its own, and is then dropped.
        SimUrlQueue::SetAside ignored;
        return machine->locked([&](SimMachine::Locked& state) {
            return SimUrlQueue::append(*machine, state, urls, aside ? *aside : ignored);
        });
    }
    std::vector<std::string> take(SimUrlQueue::SetAside& aside) {
        std::vector<std::string> urls;
        // The URLs leave through the captured variable because the lambda returns a SimStatus. An
        // unusable queue shows up in aside, not in that status.
        machine->locked([&](SimMachine::Locked& state) {
            urls = SimUrlQueue::take(*machine, state, aside);
            return SimStatus::success();
        });
        return urls;
    }
    std::string queueFile() const { return dir.state() + "/url-queue.json"; }
    // Bypasses SimUrlQueue and the lock, so a test can plant content that append would refuse. The
    // temporary stream closes at the end of the statement, so the text is in the file before the
    // next step.
    void writeQueue(const std::string& text) const { std::ofstream(queueFile(), std::ios::binary) << text; }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The bounds hold for the queue as a whole, and a call that would cross one queues nothing of itself.
TEST_F(SimUrlQueueTest, AppendsUpToTheBoundsAndRefusesACallThatWouldCrossOne) {
    const std::vector<std::string> sixtyThree(63, "tavrin://toggle");
    ASSERT_TRUE(append(sixtyThree).ok);
    // 63 + 2 = 65 crosses the bound of 64. The first URL alone would fit, yet neither may be
    // queued, so peek still counts 63.
    const SimStatus over = append({"tavrin://arm", "tavrin://disarm"});
    EXPECT_FALSE(over.ok);
    EXPECT_NE(over.error.find("at most 64 URLs and 65536 bytes"), std::string::npos) << over.error;
    EXPECT_EQ(SimUrlQueue::peek(*machine).urls.size(), 63u);
    EXPECT_TRUE(append({"tavrin://arm"}).ok);
    EXPECT_FALSE(append({"tavrin://arm"}).ok);

    SimUrlQueue::SetAside aside;
    // Taking empties the queue and removes its file, so the byte check below starts from nothing.
    EXPECT_EQ(take(aside).size(), 64u);
    EXPECT_TRUE(aside.reason.empty());
    EXPECT_FALSE(std::filesystem::exists(queueFile()));

    // Bytes: eight URLs of 8192 bytes fill the 65536 exactly; one more byte is refused.
    const std::string big = "tavrin://arm?" + std::string(8192 - 13, 'x');
    // The prefix is 13 characters, so each URL comes to 8192 and eight of them to 65536. A total
    // equal to the bound is accepted.
    ASSERT_TRUE(append(std::vector<std::string>(8, big)).ok);
    // This would be only the ninth URL, so the count bound is not what refuses it.
    EXPECT_FALSE(append({"x"}).ok);
}

// A queue that cannot be used is kept, renamed aside, and stops neither the taker nor the next caller.
TEST_F(SimUrlQueueTest, AnUnusableQueueIsSetAsideWithItsContentKept) {
    // 140 URLs of 13 + 7987 = 8000 characters give about 1.12 million bytes of well-formed JSON.
    // It breaks the count bound as well, but the expected reason is the size, so that has to be
    // judged first.
    std::string oversized = "{\"urls\": [";
    for (int i = 0; i < 140; ++i) {
        oversized += std::string(i ? "," : "") + "\"tavrin://arm?" + std::string(7987, 'x') + "\"";
    }
    oversized += "]}";
    // 65 URLs of 12 characters are 780 bytes, far below the byte bound, so only the count is
    // exceeded, by one.
    std::string sixtyFive = "{\"urls\": [";
    for (int i = 0; i < 65; ++i) {
        sixtyFive += std::string(i ? "," : "") + "\"tavrin://arm\"";
    }
    sixtyFive += "]}";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"over the read cap", oversized, "corrupt (too large)"},
        {"not JSON", "{\"urls\": [\"tavrin://arm\"", "not a JSON object"},
        {"not a list", "{\"urls\": \"tavrin://arm\"}", "no list of URLs"},
        {"not strings", "{\"urls\": [\"tavrin://arm\", 7]}", "not a URL"},
        {"over the count", sixtyFive, "over the bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeQueue(c.text);
        // Peeking reports the trouble but must leave the file where it is, as the take below is
        // what moves it.
        EXPECT_FALSE(SimUrlQueue::peek(*machine).unusable.empty());
        std::string error;
        EXPECT_TRUE(SimMachine::open(dir.state(), error)) << error; // the machine stays usable
        SimUrlQueue::SetAside aside;
        EXPECT_TRUE(take(aside).empty());
        EXPECT_NE(aside.reason.find(c.reason), std::string::npos) << aside.reason;
        EXPECT_EQ(aside.path, queueFile() + ".bad");
        // Each case reuses the same .bad name, so this also shows that the file left by the case
        // before is replaced.
        EXPECT_EQ(read(queueFile() + ".bad"), c.text);
        EXPECT_FALSE(std::filesystem::exists(queueFile()));
    }

    // Adding to a bad queue sets it aside too and starts a fresh one.
    writeQueue("garbage");
    SimUrlQueue::SetAside aside;
    ASSERT_TRUE(append({"tavrin://arm"}, &aside).ok);
    EXPECT_FALSE(aside.reason.empty());
    EXPECT_EQ(read(queueFile() + ".bad"), "garbage");
    EXPECT_EQ(SimUrlQueue::peek(*machine).urls, std::vector<std::string>{"tavrin://arm"});
    // And reset counts the set-aside file as the simulator's own.
    EXPECT_TRUE(SimMachine::wipe(dir.state(), false).ok);
    EXPECT_FALSE(std::filesystem::exists(queueFile() + ".bad"));
}

} // namespace
} // namespace tavrin
