// The worker pool: its size from NUMBER_OF_PROCESSORS, its loops, and its release at exit.
#include "general/parallel_loop.h"

#include "general/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

TEST(ParallelLoop, WorkerCountComesFromPlainDecimalDigitsOnly)
{
    const struct
    {
        const char* text;
        unsigned workers;
    } cases[] = {
        {nullptr, 1}, {"", 1},      {"4", 4},     {"0", 0},
        {"016", 16},  {"256", 256}, {"257", 256}, {"99999999999999999999", 256},
        {"-4", 1},    {"+4", 1},    {" 4", 1},    {"4 ", 1},
        {"4x", 1},    {"0x10", 1},  {"four", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(System::workerCountFromText(c.text), c.workers) << (c.text != nullptr ? c.text : "(unset)");
}

TEST(ParallelLoop, EnvironmentGivesTheNumberOfWorkers)
{
    const char* saved = std::getenv("NUMBER_OF_PROCESSORS");
    const std::string previous = saved != nullptr ? saved : "";
    const struct
    {
        const char* value;
        unsigned workers;
    } cases[] = {{"4", 4}, {"0", 0}, {"lots", 1}, {nullptr, 1}};
    for (const auto& c : cases) {
        if (c.value != nullptr)
            setenv("NUMBER_OF_PROCESSORS", c.value, 1);
        else
            unsetenv("NUMBER_OF_PROCESSORS");
        System::ParallelLoop loop;
        EXPECT_EQ(loop.workerCount(), c.workers) << (c.value != nullptr ? c.value : "(unset)");
    }
    if (saved != nullptr)
        setenv("NUMBER_OF_PROCESSORS", previous.c_str(), 1);
    else
        unsetenv("NUMBER_OF_PROCESSORS");
}

namespace {

// Records every chunk and every index it is given.
class RecordingBody : public System::ParallelLoop::Body
{
public:
    explicit RecordingBody(unsigned count) : visits(count) {}
    void run(unsigned begin, unsigned end, unsigned worker) override
    {
        for (unsigned i = begin; i < end; ++i)
            visits[i].fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        chunks.push_back({begin, end, worker});
    }
    struct Chunk
    {
        unsigned begin, end, worker;
    };
    std::vector<std::atomic<int>> visits;
    std::vector<Chunk> chunks;
    std::mutex mutex;
};

} // namespace

TEST(ParallelLoop, RunVisitsEveryIndexOnceInChunksOf64)
{
    for (unsigned workers : {0u, 1u, 4u}) {
        System::ParallelLoop loop(workers);
        ASSERT_EQ(loop.workerCount(), workers);
        for (unsigned count : {0u, 1u, 64u, 65u, 1000u}) {
            RecordingBody body(count);
            loop.run(count, body);
            for (unsigned i = 0; i < count; ++i)
                ASSERT_EQ(body.visits[i].load(), 1)
                    << workers << " workers, " << count << " indices, index " << i;
            EXPECT_EQ(body.chunks.size(), (count + 63) / 64);
            for (const auto& chunk : body.chunks) {
                EXPECT_EQ(chunk.begin % 64, 0u);
                EXPECT_EQ(chunk.end, std::min(chunk.begin + 64, count));
                EXPECT_LT(chunk.worker, std::max(workers, 1u));
            }
        }
    }
}

TEST(ParallelLoopDeathTest, ProcessWithFourWorkersExitsPromptly)
{
    for (bool terminating : {false, true}) {
        setenv("NUMBER_OF_PROCESSORS", "4", 1);
        // The child process builds its process-wide pool from the environment at start-up.
        EXPECT_EXIT(
            {
                System::terminating = terminating;
                std::exit(System::parallelLoop.workerCount() == 4 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
        unsetenv("NUMBER_OF_PROCESSORS");
    }
}
