// The demo in English, played by the real storyplayer (headless, fixed step): the questions,
// answers and end screen read back from the trace in the language --lang or the stored
// setting "Language" chose, and the story's own Slovak texts when sk is chosen.
#include "DemoPlayerTest.h"

#include <gtest/gtest.h>

namespace
{

using namespace AppTests;
namespace fs = std::filesystem;

// Stores a starting point or language, runs the player in its own process and searches the trace
// for the texts it showed. Store has to come before Play, because a run only sees what was saved
// before it started. One test follows the story's end in order; the parameterised one looks only
// at the first question.
class DemoLanguage : public DemoPlayerTest
{
protected:
    std::vector<TraceLine> Play(const std::string& options, int& code)
    {
        // The base class must be named here: a plain Play would call this same method again
        // without end.
        return DemoPlayerTest::Play("--renderer null " + options, code);
    }

    // An empty argument leaves its keys unwritten, so Store("", "en") sets only "Language" and no
    // checkpoint or lives.
    void Store(const std::string& checkpoint, const std::string& language)
    {
        auto store = DemoPlayerTest::Store();
        if (!checkpoint.empty())
        {
            store->SetString("CHECKPOINT", checkpoint);
            store->SetInt("LIVES", 2);
        }
        if (!language.empty())
            store->SetString("Language", language);
        store->Save();
    }

    static void NoMissingTexts(const std::vector<TraceLine>& trace)
    {
        for (const TraceLine& line : trace)
        {
            EXPECT_EQ(line.Message.find("has no text for"), std::string::npos) << line.Message;
            EXPECT_EQ(line.Message.find("Exception in"), std::string::npos) << line.Message;
        }
    }

    TempFolder Folder{"demo-language"};
    std::string Output;
};

TEST_F(DemoLanguage, LangEnAsksTheLastQuestionAndShowsTheVictoryScreenInEnglish)
{
    Store("Ch3_Bank", "");
    int code = -1;
    const auto trace = Play("--lang en --seconds 36", code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    // The cursor only moves forward, so these lines must appear in this order; each text is a
    // prefix, and anything may follow it.
    at.Next("Language en: ");
    at.Next("DecisionsHandler: shows the question \"Interest rates have gone up. What will you decide?\"");
    at.Next("DecisionsHandler: shows the answers \"Refinance the mortgage\", \"Sell the flat and buy a "
            "smaller one\", "
            "\"Do nothing\"");
    at.Next("GameOverHandler: shows \"VICTORY\" and \"You have finished the game\"");
    NoMissingTexts(trace);
}

struct ChosenCase
{
    const char* Name;
    std::string Stored; // the stored "Language"
    std::string Option; // --lang
    std::string Question;
};

class ChosenLanguage : public DemoLanguage, public ::testing::WithParamInterface<ChosenCase>
{
};

TEST_P(ChosenLanguage, TheFirstQuestionIsAskedInIt)
{
    Store("", GetParam().Stored);
    int code = -1;
    // With an empty Option no --lang is passed and the stored setting decides; "sk" gives "--lang
    // sk --seconds 6".
    const auto trace =
        Play((GetParam().Option.empty() ? "" : "--lang " + GetParam().Option) + " --seconds 6", code);
    ASSERT_EQ(code, 0) << Output;
    TraceCursor at(trace);
    at.Next("DecisionsHandler: shows the question \"" + GetParam().Question + "\"");
    NoMissingTexts(trace);
}

// The second case stores "en" but passes "sk", so the Slovak question shows that the option wins.
// The names become test name suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Demo, ChosenLanguage,
    ::testing::Values(ChosenCase{"StoredSetting", "en", "", "Where will you start your new life?"},
                      ChosenCase{"OptionOverStoredSetting", "en", "sk", "Kde začnete svoj nový život?"}),
    [](const ::testing::TestParamInfo<ChosenCase>& param) { return std::string(param.param.Name); });

} // namespace
