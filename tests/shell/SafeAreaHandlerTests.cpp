/*
 * Checks the safe-area helpers as plain functions, with no display or scene: pixels to anchors,
 * the log line, and the parser for the command-line form. The parser returns an empty optional on
 * bad input and puts the reason in the error string.
 */
#include "shell/SafeAreaHandler.h"

#include <gtest/gtest.h>

namespace Shell
{
namespace
{

struct FitCase
{
    const char* Name;
    SafeRect Area;
    int Width;
    int Height;
    SafeAnchors Expected;
};

TEST(SafeAreaHandler, AnchorsExcludeTheUnsafeStrips)
{
    // Anchors are edges divided by the full size, with y counted from the bottom: the home bar
    // gives 48 / 1920 = 0.025, the top edge (48 + 1776) / 1920 = 0.95. A display of no size gets
    // the whole range, as there is nothing to divide by.
    const FitCase cases[] = {
        {"no notch", {0, 0, 1080, 1920}, 1080, 1920, {0, 0, 1, 1}},
        // A portrait phone with a 96 px notch at the top and a 48 px home bar at the bottom.
        {"notch and home bar", {0, 48, 1080, 1776}, 1080, 1920, {0, 0.025f, 1, 0.95f}},
        // Landscape with the notch on the left.
        {"notch on the left", {120, 0, 1800, 1080}, 1920, 1080, {0.0625f, 0, 1, 1}},
        {"display of no size", {10, 10, 10, 10}, 0, 0, {0, 0, 1, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        SafeAnchors a = FitSafeArea(c.Area, c.Width, c.Height);
        EXPECT_FLOAT_EQ(a.MinX, c.Expected.MinX);
        EXPECT_FLOAT_EQ(a.MinY, c.Expected.MinY);
        EXPECT_FLOAT_EQ(a.MaxX, c.Expected.MaxX);
        EXPECT_FLOAT_EQ(a.MaxY, c.Expected.MaxY);
    }
}

TEST(SafeAreaHandler, LogLineNamesObjectAreaAndWholeExtents)
{
    EXPECT_EQ(SafeAreaLogLine("Panel", {0, 48.5f, 1080, 1776}, 1080, 1920),
              "New safe area applied to Panel: x=0, y=48.5, w=1080, h=1776 on full extents w=1080, h=1920");
}

TEST(SafeAreaHandler, ParsesTheCommandLineForm)
{
    std::string error;
    auto area = ParseSafeArea("0,48,1080,1776", error);
    ASSERT_TRUE(area.has_value()) << error;
    EXPECT_FLOAT_EQ(area->Y, 48);
    EXPECT_FLOAT_EQ(area->Height, 1776);

    // Rejected are a wrong number of fields, text, a width of zero, a negative position, a missing
    // field and trailing characters.
    for (const char* bad :
         {"", "1,2,3", "1,2,3,4,5", "a,0,10,10", "0,0,0,10", "-1,0,10,10", "0,,10,10", "0,0,10,10x"})
    {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(ParseSafeArea(bad, error).has_value());
        EXPECT_NE(error.find("--safe-area"), std::string::npos);
    }
}

} // namespace
} // namespace Shell
