/*
 * Checks how log lines reach their sinks and which messages the error types carry. Lines sent
 * through the static Log calls arrive at the registered sinks as records with a level, a message
 * and the frame's context, and the tests read them back from a capture or a file. The
 * repeat-collapsing sink is driven directly instead, with records parsed from short strings, so
 * each case sets the real time of its lines.
 */
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

using namespace Engine::Core;

TEST(Log, CaptureSeesLevelsAndTheFrameContext)
{
    ScopedLogCapture log;
    World world(ClockMode::FixedStep, 0.5f);
    world.StepFrames(2);
    Log::Info("saving checkpoint Ch1");
    Log::Error("Ch9 node not found");
    Log::Debug("enter Ch1 TimelineNode");
    EXPECT_EQ(log.Lines(LogLevel::Info), (std::vector<std::string>{"saving checkpoint Ch1"}));
    EXPECT_EQ(log.Lines(LogLevel::Error), (std::vector<std::string>{"Ch9 node not found"}));
    auto records = log.Sink().Records();
    ASSERT_EQ(records.size(), 3u);
    // Two steps of 0.5 s ran before the lines were written, hence frame 2 and game time 2 * 0.5 =
    // 1.0.
    EXPECT_EQ(records[0].Context.Frame, 2);
    EXPECT_DOUBLE_EQ(records[0].Context.GameTime, 1.0);
}

TEST(Log, FileSinkWritesWholeLinesFromManyThreads)
{
    std::string path = ::testing::TempDir() + "/engine-log-test.txt";
    // Clears what an earlier run may have left, so that old lines cannot enter the count.
    std::remove(path.c_str());
    auto sink = std::make_shared<FileLogSink>(path);
    ASSERT_TRUE(sink->IsOpen());
    Log::AddSink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 100; ++i)
                    Log::Info("thread " + std::to_string(t) + " line " + std::to_string(i));
            });
    for (auto& th : threads)
        th.join();
    // The writers are joined by now, so no line is still on its way. The local reference is
    // dropped as well, so the sink can be destroyed before the file is read back.
    Log::RemoveSink(sink);
    sink.reset();
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
    {
        // Searching backwards from position 0 is a test for the prefix. Lines torn or mixed by the
        // four threads would fail it or upset the total of 4 * 100.
        EXPECT_EQ(line.rfind("info thread ", 0), 0u) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 400);
}

namespace
{
struct CollapseCase
{
    const char* Name;
    // Lines written, each "E|I text @seconds" (level, message, real time of its frame).
    std::vector<std::string> Written;
    bool Destroy;                      // the sink is destroyed at the end (the end of a run)
    std::vector<std::string> Expected; // "E|I text" as the inner sink receives them
};

// Splits at the last " @", which every line must contain. "E a @0.1" has it at index 3, giving
// level Error, message "a" (one character from index 2) and real time 0.1.
LogRecord Parse(const std::string& line)
{
    const auto at = line.rfind(" @");
    LogRecord record;
    record.Level = line[0] == 'E' ? LogLevel::Error : LogLevel::Info;
    record.Message = line.substr(2, at - 2);
    record.Context.RealTime = std::stod(line.substr(at + 2));
    return record;
}
} // namespace

TEST(Log, RepeatCollapsingSinkWritesARepeatedLineOnceAndThenHowOftenItCame)
{
    // In the five-second case the line at 0 is written and those at 1, 4.99 and 5 are counted; at
    // 5 the count of 3 is reported and starts again, so 6, 9.99 and 10 give another 3. A report
    // carries the level of the line it counts.
    const std::vector<CollapseCase> cases = {
        {"different lines all go through", {"E a @0", "E b @0", "E a @0"}, false, {"E a", "E b", "E a"}},
        {"repeats are counted until another line comes",
         {"E a @0", "E a @0.1", "E a @0.2", "I b @0.3"},
         false,
         {"E a", "E last line repeated 2 times", "I b"}},
        {"the same text at another level is another line", {"E a @0", "I a @0.1"}, false, {"E a", "I a"}},
        {"a line repeated at frame rate is reported every five seconds",
         {"E a @0", "E a @1", "E a @4.99", "E a @5", "E a @6", "E a @9.99", "E a @10"},
         false,
         {"E a", "E last line repeated 3 times", "E last line repeated 3 times"}},
        {"the count not yet reported is written at the end",
         {"E a @0", "E a @1"},
         true,
         {"E a", "E last line repeated 1 time"}},
        {"a single line leaves nothing to report", {"E a @0"}, true, {"E a"}},
    };
    for (const CollapseCase& c : cases)
    {
        // Kept by its own shared reference, so the records can still be read after the collapsing
        // sink is destroyed.
        auto memory = std::make_shared<MemoryLogSink>();
        auto sink = std::make_unique<RepeatCollapsingLogSink>(memory);
        for (const std::string& line : c.Written)
            sink->Write(Parse(line));
        if (c.Destroy)
            sink.reset();
        std::vector<std::string> got;
        for (const LogRecord& r : memory->Records())
            got.push_back(std::string(r.Level == LogLevel::Error ? "E " : "I ") + r.Message);
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

TEST(Errors, KindsCarryTheirFixedMessages)
{
    // This kind takes a parameter name and builds the message around it, while the two below use
    // the given text unchanged.
    ArgumentNullException nullError("startNode");
    EXPECT_EQ(nullError.ParamName(), "startNode");
    EXPECT_STREQ(nullError.what(), "Value cannot be null. (Parameter 'startNode')");
    ArgumentException argError("Unknown node type");
    EXPECT_STREQ(argError.what(), "Unknown node type");
    InvalidOperationException opError("Cannot start until processing is finished.");
    EXPECT_STREQ(opError.what(), "Cannot start until processing is finished.");
    EXPECT_STREQ(InvalidCastException().what(), "Specified cast is not valid.");
    // The argument kinds are caught as one family, as callers expect.
    EXPECT_THROW(throw ArgumentOutOfRangeException("index"), ArgumentException);
    // The null kind can also be caught as the standard library's type, so code that knows only
    // std::invalid_argument handles it.
    EXPECT_THROW(throw ArgumentNullException("value"), std::invalid_argument);
}
