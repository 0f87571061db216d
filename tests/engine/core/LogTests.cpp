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
    EXPECT_EQ(records[0].Context.Frame, 2);
    EXPECT_DOUBLE_EQ(records[0].Context.GameTime, 1.0);
}

TEST(Log, FileSinkWritesWholeLinesFromManyThreads)
{
    std::string path = ::testing::TempDir() + "/engine-log-test.txt";
    std::remove(path.c_str());
    auto sink = std::make_shared<FileLogSink>(path);
    ASSERT_TRUE(sink->IsOpen());
    Log::AddSink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                Log::Info("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    Log::RemoveSink(sink);
    sink.reset();
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
    {
        EXPECT_EQ(line.rfind("info thread ", 0), 0u) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 400);
}

TEST(Errors, KindsCarryTheirFixedMessages)
{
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
    EXPECT_THROW(throw ArgumentNullException("value"), std::invalid_argument);
}
