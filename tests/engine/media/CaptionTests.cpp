/*
 * Feeds WebVTT texts held in memory to ParseWebVtt and checks what comes back. Two tables drive
 * the parser: good texts must give a track whose cues match in number, order, times and plain
 * text, while bad texts must give no track and exactly the expected message. The last test parses
 * one fixed track and asks it which cue shows at chosen times. The tests share no state, so a new
 * parser case is just another table row.
 */
#include "engine/media/Captions.h"

#include <gtest/gtest.h>

#include <string>

using namespace Engine::Media;
using namespace std::string_literals;

namespace
{

struct GoodCase
{
    const char* Name;
    std::string Text;
    // Left empty for a text that is valid but shows nothing: the parse must still give a track,
    // with zero cues.
    std::vector<CaptionCue> Expected;
};

class CaptionParse : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(CaptionParse, ReadsCueTimesAndPlainText)
{
    const GoodCase& c = GetParam();
    CaptionParseResult parsed = ParseWebVtt(c.Text, "vo.vtt");
    // Stops here on failure, because the track is dereferenced on the next line; the parser's own
    // message is printed as the reason.
    ASSERT_TRUE(parsed.Track) << parsed.Error;
    const auto& cues = parsed.Track->Cues();
    // Must be an ASSERT: the loop runs over the parsed cues and indexes Expected with the same
    // number, so a longer result would read past its end.
    ASSERT_EQ(cues.size(), c.Expected.size());
    for (std::size_t i = 0; i < cues.size(); ++i)
    {
        // Compares with a tolerance of a few float steps, since a time such as 01:02:03.004 (3600
        // + 120 + 3.004 = 3723.004) has no exact float value.
        EXPECT_FLOAT_EQ(cues[i].Start, c.Expected[i].Start) << i;
        EXPECT_FLOAT_EQ(cues[i].End, c.Expected[i].End) << i;
        EXPECT_EQ(cues[i].Text, c.Expected[i].Text) << i;
    }
}

// The lambda at the end turns Name into part of the test name, so names must be unique and use
// only letters, digits and underscores. Expected lists only the cues that show something: in the
// notes and styles case the cue from 0 to 1 s has no text and is left out, so B is the single
// entry.
INSTANTIATE_TEST_SUITE_P(
    WebVtt, CaptionParse,
    ::testing::Values(
        GoodCase{"MinutesAndHours",
                 "WEBVTT\n\n00:01.500 --> 00:03.250\nVitajte.\n\n01:02:03.004 --> 01:02:04.000\nKoniec.\n",
                 {{1.5f, 3.25f, "Vitajte."}, {3723.004f, 3724.0f, "Koniec."}}},
        GoodCase{"BomCrLfHeaderIdsSettingsAndTwoLines",
                 "\xEF\xBB\xBFWEBVTT - hlas\r\nKind: captions\r\n\r\nprvý\r\n00:00.000 --> 00:02.000 "
                 "align:center line:90%\r\nMáte prvú prácu,\r\ntrochu úspor.\r\n",
                 {{0.0f, 2.0f, "Máte prvú prácu,\ntrochu úspor."}}},
        GoodCase{"LoneCrLineEnds", "WEBVTT\r\r00:00.000 --> 00:01.000\rA\r", {{0.0f, 1.0f, "A"}}},
        GoodCase{"NotesStylesAndEmptyCuesShowNothing",
                 "WEBVTT\n\nNOTE made by make-media\nfrom story.json\n\nSTYLE\n::cue { color: red }\n\n"
                 "00:00.000 --> 00:01.000\n\n00:01.000 --> 00:02.000\nB\n",
                 {{1.0f, 2.0f, "B"}}},
        GoodCase{"TagsDroppedReferencesTurnedIntoCharacters",
                 "WEBVTT\n\n00:00.000 --> 00:01.000\n<v Rozprávač><i>Dlh</i> &amp; úver &lt;3&gt; "
                 "&#269;&#x10D; &bogus; &#0; <00:00.500>ďalej <b\n",
                 {{0.0f, 1.0f, "Dlh & úver <3> čč &bogus; \xEF\xBF\xBD ďalej "}}},
        GoodCase{"HeaderOnly", "WEBVTT", {}},
        GoodCase{"OverlappingCuesKeptInOrder",
                 "WEBVTT\n\n00:00.000 --> 00:04.000\nA\n\n00:01.000 --> 00:02.000\nB\n",
                 {{0.0f, 4.0f, "A"}, {1.0f, 2.0f, "B"}}}),
    [](const auto& param) { return std::string(param.param.Name); });

struct BadCase
{
    const char* Name;
    std::string Text;
    const char* Error; // the whole message, with the line of the fault
};

class CaptionBadInput : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(CaptionBadInput, IsRefusedWithTheLineOfTheFault)
{
    const BadCase& c = GetParam();
    CaptionParseResult parsed = ParseWebVtt(c.Text, "audio/vo.vtt");
    EXPECT_FALSE(parsed.Track);
    // The whole message is compared, including the file name passed to the parser, so rewording an
    // error or changing how lines are counted means updating the table.
    EXPECT_EQ(parsed.Error, c.Error);
}

// Starts by ending the header line and adding the blank line, so "WEBVTTX" + Cue is well formed
// except for its first line.
const std::string Cue = "\n\n00:00.000 --> 00:01.000\nA\n";

INSTANTIATE_TEST_SUITE_P(
    WebVtt, CaptionBadInput,
    ::testing::Values(
        BadCase{"Empty", "", "audio/vo.vtt:1: not WebVTT: the first line must be WEBVTT"},
        BadCase{"NoHeader", "00:00.000 --> 00:01.000\nA\n",
                "audio/vo.vtt:1: not WebVTT: the first line must be WEBVTT"},
        BadCase{"HeaderRunOn", "WEBVTTX" + Cue, "audio/vo.vtt:1: not WebVTT: the first line must be WEBVTT"},
        BadCase{"SrtStyleComma", "WEBVTT\n\n00:00,000 --> 00:01.000\nA\n",
                "audio/vo.vtt:3: a start time that is not [hh:]mm:ss.ttt"},
        BadCase{"SecondsPast59", "WEBVTT\n\n00:60.000 --> 01:01.000\nA\n",
                "audio/vo.vtt:3: a start time that is not [hh:]mm:ss.ttt"},
        BadCase{"OneDigitMinutes", "WEBVTT\n\n0:01.000 --> 00:02.000\nA\n",
                "audio/vo.vtt:3: a start time that is not [hh:]mm:ss.ttt"},
        BadCase{"TwoFractionDigits", "WEBVTT\n\n00:01.00 --> 00:02.000\nA\n",
                "audio/vo.vtt:3: a start time that is not [hh:]mm:ss.ttt"},
        BadCase{"HugeHours", "WEBVTT\n\n9999999:00:00.000 --> 9999999:00:01.000\nA\n",
                "audio/vo.vtt:3: a start time that is not [hh:]mm:ss.ttt"},
        BadCase{"NoArrow", "WEBVTT\n\n00:00.000 00:01.000\nA\n",
                "audio/vo.vtt:3: no \"-->\" between start and end"},
        BadCase{"BadEnd", "WEBVTT\n\n00:00.000 --> soon\nA\n",
                "audio/vo.vtt:3: an end time that is not [hh:]mm:ss.ttt"},
        BadCase{"GlueAfterEnd", "WEBVTT\n\n00:00.000 --> 00:01.000x\nA\n",
                "audio/vo.vtt:3: text right after the end time"},
        BadCase{"EndsBeforeStart", "WEBVTT\n\n00:02.000 --> 00:01.000\nA\n",
                "audio/vo.vtt:3: a cue that ends before it starts"},
        BadCase{"ZeroLength", "WEBVTT\n\n00:01.000 --> 00:01.000\nA\n",
                "audio/vo.vtt:3: a cue that ends before it starts"},
        BadCase{"OutOfOrder", "WEBVTT\n\n00:02.000 --> 00:03.000\nA\n\n00:01.000 --> 00:04.000\nB\n",
                "audio/vo.vtt:6: a cue that starts before the one above it"},
        BadCase{"IdWithoutTiming", "WEBVTT\n\nprvý\n\n00:00.000 --> 00:01.000\nA\n",
                "audio/vo.vtt:3: a block without a timing line (start --> end)"},
        BadCase{"CueWithoutBlankLine", "WEBVTT\n00:00.000 --> 00:01.000\nA\n",
                "audio/vo.vtt:2: a cue right after the header; a blank line must come first"},
        BadCase{"TwoCuesWithoutBlankLine",
                "WEBVTT\n\n00:00.000 --> 00:01.000\nA\n00:01.000 --> 00:02.000\nB\n",
                "audio/vo.vtt:5: \"-->\" in a cue's text; a blank line must end each cue"},
        BadCase{"NotUtf8",
                "WEBVTT\n\n00:00.000 --> 00:01.000\n\xC8"
                "akali\n",
                "audio/vo.vtt:4: text that is not UTF-8"},
        BadCase{"CutUtf8AtTheEnd", "WEBVTT\n\n00:00.000 --> 00:01.000\nA\xC5",
                "audio/vo.vtt:4: text that is not UTF-8 (a cut sequence)"},
        BadCase{"OverlongUtf8", "WEBVTT\n\n00:00.000 --> 00:01.000\n\xC0\xAF\n",
                "audio/vo.vtt:4: text that is not UTF-8"},
        BadCase{"Nul", "WEBVTT\n\n00:00.000 --> 00:01.000\nA\0B\n"s,
                "audio/vo.vtt:4: a control character (byte 0)"},
        BadCase{"TooLarge", "WEBVTT\n\n" + std::string(MaxCaptionFileBytes, 'a'),
                "audio/vo.vtt:1: larger than 1048576 bytes; not captions"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(CaptionTrack, CueAtFollowsTheClipTimeAndPrefersTheLaterOfOverlappingCues)
{
    CaptionParseResult parsed = ParseWebVtt(
        "WEBVTT\n\n00:00.500 --> 00:04.000\nA\n\n00:01.000 --> 00:02.000\nB\n\n00:05.000 --> 00:06.000\nC\n",
        "vo.vtt");
    ASSERT_TRUE(parsed.Track) << parsed.Error;
    // A cue shows from its start up to, but not including, its end. At 1.0 both A (0.5 to 4) and B
    // (1 to 2) are running and B wins; at 2.0 B is over and A shows again; at 4.0 A has ended and
    // C has not begun, so nothing shows.
    struct
    {
        float At;
        const char* Shown; // null: nothing
    } table[] = {{0.0f, nullptr}, {0.5f, "A"},     {1.0f, "B"}, {1.99f, "B"},
                 {2.0f, "A"},     {4.0f, nullptr}, {5.5f, "C"}, {6.0f, nullptr}};
    for (const auto& row : table)
    {
        const CaptionCue* cue = parsed.Track->CueAt(row.At);
        if (row.Shown)
        {
            // Ends the test when no cue is found, since the next line reads through the pointer.
            ASSERT_TRUE(cue) << row.At;
            EXPECT_EQ(cue->Text, row.Shown) << row.At;
        }
        else
            EXPECT_FALSE(cue) << row.At;
    }
    EXPECT_FLOAT_EQ(parsed.Track->End(), 6.0f);
}

} // namespace
