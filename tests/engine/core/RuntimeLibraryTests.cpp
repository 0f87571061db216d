/*
 * Loads real shared libraries by file name and looks up symbols across them, then checks the
 * run-once guard under several threads. The library names are those of glibc on Linux, so the
 * first test needs such a system.
 */
#include "engine/core/RuntimeLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Engine::Core;

TEST(RuntimeLibrary, OpensInOrderAndFindsASymbolInAnyOfThem)
{
    RuntimeLibrary libraries;
    std::string error;
    ASSERT_TRUE(libraries.Open({"libc.so.6", "libm.so.6"}, error)) << error;
    EXPECT_NE(libraries.Find("cos"), nullptr);    // libm's
    EXPECT_NE(libraries.Find("strlen"), nullptr); // libc's
    EXPECT_EQ(libraries.Find("no_such_function_anywhere"), nullptr);

    RuntimeLibrary missing;
    // The first name loads and the second does not: one missing library fails the whole call, and
    // the error names the one at fault.
    EXPECT_FALSE(missing.Open({"libm.so.6", "libnot-here.so.3"}, error));
    EXPECT_NE(error.find("cannot load libnot-here.so.3"), std::string::npos) << error;
}

// Every thread that asks while the load runs waits for it, the load runs once, and a failure is
// every caller's, later ones included.
TEST(RuntimeLibrary, ALoadRunsOnceAndItsFailureIsEveryCallers)
{
    LoadOnce once;
    std::atomic<int> runs{0};
    const auto failing = [&runs](std::string& why)
    {
        ++runs;
        why = "cannot load libx.so.1";
        return false;
    };
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&]
            {
                std::string error;
                // Counts a thread only if it got both the failure and the message, so a waiter
                // left with an empty error would show up as a count below 4.
                if (!once.Run(failing, error) && error == "cannot load libx.so.1")
                    ++failed;
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(failed.load(), 4);
    std::string error;
    // This callable would succeed, so a false result proves that the stored outcome is returned.
    EXPECT_FALSE(once.Run([](std::string&) { return true; }, error)); // not run again
    EXPECT_EQ(error, "cannot load libx.so.1");
}
