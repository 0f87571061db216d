// The --trace file: one parseable JSON object a line, whatever the message holds.
#include "app/TraceLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Engine::Core::LogLevel;
using Engine::Core::LogRecord;

TEST(TraceLog, EveryRecordIsOneJsonLineWithItsFrameAndClocks)
{
    // Message and Expected differ in the last row alone: the byte 0xFF never occurs in UTF-8, so
    // it reads back as the replacement character U+FFFD, the bytes EF BF BD.
    struct Case
    {
        LogLevel Level;
        std::string Message;
        std::string Expected; // what the "msg" field reads back as
    };
    const std::vector<Case> cases = {
        {LogLevel::Info, "Video prepared", "Video prepared"},
        {LogLevel::Debug, "enter Ch1_Intro TimelineNode", "enter Ch1_Intro TimelineNode"},
        {LogLevel::Error, "quote \" backslash \\ newline \n tab \t",
         "quote \" backslash \\ newline \n tab \t"},
        {LogLevel::Info, "Kde začnete svoj nový život?", "Kde začnete svoj nový život?"},
        {LogLevel::Error, std::string("bad \xff utf-8"), "bad \xEF\xBF\xBD utf-8"},
    };
    for (const Case& c : cases)
    {
        // The two clock values differ, so mixing them up would fail, and both are exact in binary.
        LogRecord record{c.Level, c.Message, {42, 1.5, 1.75}};
        const std::string line = App::TraceLine(record);
        // A line break inside a message has to be written as an escape, or one record would take
        // two lines.
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
        // parse() throws on malformed JSON, which also fails the test.
        auto json = nlohmann::json::parse(line);
        EXPECT_EQ(json["frame"], 42);
        EXPECT_DOUBLE_EQ(json["t"].get<double>(), 1.5);
        EXPECT_DOUBLE_EQ(json["rt"].get<double>(), 1.75);
        EXPECT_EQ(json["level"], std::string(Engine::Core::LevelName(c.Level)));
        EXPECT_EQ(json["msg"], c.Expected);
    }
}
