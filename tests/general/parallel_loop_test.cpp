// The worker pool: its size from NUMBER_OF_PROCESSORS, its loops, and its release at exit.
#include "general/parallel_loop.h"

#include "general/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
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

// Records every index and every chunk it is given in plain memory: each slot is written by the one
// worker that runs it, and only the loop's own ordering makes that write visible to the caller once
// `run` returns (a ThreadSanitizer build reports any gap). A chunk that does not lie within the loop
// is counted as stray and writes nothing.
class RecordingBody : public System::ParallelLoop::Body
{
public:
    struct TChunk
    {
        unsigned begin = 0, end = 0, worker = 0, runs = 0;
    };
    explicit RecordingBody(unsigned count) : visits(count, 0), chunks((count + 63) / 64) {}
    void run(unsigned begin, unsigned end, unsigned worker) override
    {
        if (begin >= end || end > visits.size() || begin / 64 >= chunks.size()) {
            ++strayChunks;
            return;
        }
        for (unsigned i = begin; i < end; ++i)
            ++visits[i];
        TChunk& chunk = chunks[begin / 64];
        chunk.begin = begin;
        chunk.end = end;
        chunk.worker = worker;
        ++chunk.runs;
    }
    std::vector<int> visits;
    std::vector<TChunk> chunks;
    std::atomic<unsigned> strayChunks{0};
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
            EXPECT_EQ(body.strayChunks, 0u) << workers << " workers, " << count << " indices";
            for (unsigned i = 0; i < count; ++i)
                ASSERT_EQ(body.visits[i], 1) << workers << " workers, " << count << " indices, index " << i;
            for (unsigned c = 0; c < body.chunks.size(); ++c) {
                const RecordingBody::TChunk& chunk = body.chunks[c];
                EXPECT_EQ(chunk.runs, 1u) << c;
                EXPECT_EQ(chunk.begin, c * 64);
                EXPECT_EQ(chunk.end, std::min(chunk.begin + 64, count));
                EXPECT_LT(chunk.worker, std::max(workers, 1u));
            }
        }
    }
}

// Loops that follow each other at once on one pool: every worker's chunks of a loop are done and
// seen before `run` returns, and before the next loop gives the workers its body.
TEST(ParallelLoop, EveryWorkersWritesAreSeenWhenRunReturns)
{
    System::ParallelLoop loop(4);
    ASSERT_EQ(loop.workerCount(), 4u);
    for (unsigned round = 0; round < 200; ++round) {
        const unsigned count = 64 * 8 + round % 64;
        RecordingBody body(count);
        loop.run(count, body);
        ASSERT_EQ(body.strayChunks, 0u) << "round " << round;
        unsigned visited = 0;
        for (int visits : body.visits)
            visited += unsigned(visits == 1);
        ASSERT_EQ(visited, count) << "round " << round;
        for (const RecordingBody::TChunk& chunk : body.chunks)
            ASSERT_EQ(chunk.runs, 1u) << "round " << round;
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
