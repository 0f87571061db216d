/*
 * Checks the savings display: a change shows a badge with the signed amount, plays a sound, and
 * then counts the figure to its new value. With no delay the badge fades in until 0.5 s, holds
 * until 1.5 s and is gone at 1.75 s, and the count runs from there to 3.75 s. FundsRig builds the
 * small object tree and wires it to the handler, and the tests step game time and read alphas,
 * strings and the current figure. Sounds are followed through the log lines that the handler
 * writes.
 */
#include "ScreenRig.h"

#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "views/screens/FundsCanvasHandler.h"

#include <vector>

using namespace ScreenTests;
using Engine::Core::Color;

namespace
{

// The two colours differ in every channel but alpha, so a mix-up shows in a comparison.
constexpr Color Positive{0.1f, 0.8f, 0.2f, 1.0f};
constexpr Color Negative{0.9f, 0.1f, 0.1f, 1.0f};

// Funds (FundsCanvasHandler, AudioSource)
//   Container (RectTransform)
//     Figure (Text, alpha 0.8)
//     Badge (Image)   Amount (Text)   Currency (Text)
struct FundsRig : WorldRig
{
    FundsRig()
    {
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("Funds");
        Sound = &root.AddComponent<Engine::Media::AudioSource>();
        auto& container = Scene.CreateObject("Container", &root);
        Container = &container.AddComponent<Engine::Ui::RectTransform>();
        Figure = &Scene.CreateObject("Figure", &container).AddComponent<Engine::Ui::Text>();
        // Set before the handler is added. The HUD test relies on this unusual alpha to tell a
        // restored value from a plain 1.
        Figure->SetAlpha(0.8f);
        Badge = &Scene.CreateObject("Badge", &container).AddComponent<Engine::Ui::Image>();
        Amount = &Scene.CreateObject("Amount", &container).AddComponent<Engine::Ui::Text>();
        Currency = &Scene.CreateObject("Currency", &container).AddComponent<Engine::Ui::Text>();
        Funds = &root.AddComponent<Views::FundsCanvasHandler>();
        SetField(*Funds, "_savingsContainer", Ref(*Container));
        SetField(*Funds, "_savingsText", Ref(*Figure));
        SetField(*Funds, "_audioSource", Ref(*Sound));
        SetField(*Funds, "_savingsDeltaBackground", Ref(*Badge));
        SetField(*Funds, "_savingDeltaValue", Ref(*Amount));
        SetField(*Funds, "_savingsDeltaCurrency", Ref(*Currency));
        // A colour has to be converted to a field value explicitly, unlike the component
        // references above.
        SetField(*Funds, "_positiveColor", Engine::Core::FieldTraits<Color>::To(Positive));
        SetField(*Funds, "_negativeColor", Engine::Core::FieldTraits<Color>::To(Negative));
        Funds->SetClips(Engine::Media::AudioClip::Sine("adding", 880.0f, 0.3f),
                        Engine::Media::AudioClip::Sine("removing", 330.0f, 0.3f));
    }

    // Game times (from the call) at which a sound started, over `seconds`.
    std::vector<double> SoundTimes(Engine::Core::ScopedLogCapture& log, double seconds, const char* which)
    {
        std::vector<double> times;
        const double start = Now();
        // Lines already in the log count as sounds at time 0, because a change without delay may
        // write its line before this method is called.
        std::size_t seen = log.Count(which);
        for (std::size_t i = 0; i < seen; ++i)
            times.push_back(0.0);
        while (Now() - start < seconds)
        {
            World.Step();
            // Catches up with the count line by line, so two sounds in one frame give two entries
            // with the same time.
            for (std::size_t n = log.Count(which); seen < n; ++seen)
                times.push_back(Now() - start);
        }
        return times;
    }

    Engine::Media::AudioSource* Sound = nullptr;
    Engine::Ui::RectTransform* Container = nullptr;
    Engine::Ui::Text* Figure = nullptr;
    Engine::Ui::Image* Badge = nullptr;
    Engine::Ui::Text* Amount = nullptr;
    Engine::Ui::Text* Currency = nullptr;
    Views::FundsCanvasHandler* Funds = nullptr;
};

TEST(FundsCanvasHandler, TheBadgeAndCountingKeepTheirTimesWithTheDefaults)
{
    FundsRig r;
    r.Funds->SetSavingsValue(100);
    r.Funds->ChangeSavingsValue(600, 500, 0.0f);
    struct Moment
    {
        double At;
        float Badge;  // alpha; < 0: strictly between 0 and the shown alpha
        float Amount; // alpha, same rule
        int Figure;   // -1: strictly between 100 and 600; -2: counting has begun (100 or more)
    };
    // Times next to a boundary are moved two or three frames to the safe side, so a frame of
    // rounding cannot turn a steady value into a fading one.
    const Moment moments[] = {
        {0.25, -1, -1, 100},  {0.5 + 2 * Frame, 0.75f, 1, 100}, {1.5 - 2 * Frame, 0.75f, 1, 100},
        {1.625, -1, -1, 100}, {1.75 + 2 * Frame, 0, 0, -2},     {2.75, 0, 0, -1},
        {3.5, 0, 0, -1},      {3.75 + 3 * Frame, 0, 0, 600},
    };
    double now = 0.0;
    for (const Moment& m : moments)
    {
        // The moments are absolute times, while Seconds takes a duration, so only the difference
        // from the previous moment is stepped.
        r.Seconds(m.At - now);
        now = m.At;
        if (m.Badge < 0)
        {
            EXPECT_GT(r.Badge->Alpha(), 0.0f) << "at " << m.At;
            EXPECT_LT(r.Badge->Alpha(), 0.75f) << "at " << m.At;
            EXPECT_GT(r.Amount->Alpha(), 0.0f) << "at " << m.At;
            EXPECT_LT(r.Amount->Alpha(), 1.0f) << "at " << m.At;
        }
        else
        {
            EXPECT_NEAR(r.Badge->Alpha(), m.Badge, 1e-4f) << "at " << m.At;
            EXPECT_NEAR(r.Amount->Alpha(), m.Amount, 1e-4f) << "at " << m.At;
            EXPECT_NEAR(r.Currency->Alpha(), m.Amount, 1e-4f) << "at " << m.At;
        }
        // Just after 1.75 s the count may or may not have moved yet, so the starting value is
        // accepted, but not a jump.
        if (m.Figure == -2)
        {
            EXPECT_GE(r.Funds->CurrentSavings(), 100) << "at " << m.At;
            EXPECT_LT(r.Funds->CurrentSavings(), 200) << "at " << m.At;
        }
        else if (m.Figure < 0)
        {
            EXPECT_GT(r.Funds->CurrentSavings(), 100) << "at " << m.At;
            EXPECT_LT(r.Funds->CurrentSavings(), 600) << "at " << m.At;
        }
        else
            EXPECT_EQ(r.Funds->CurrentSavings(), m.Figure) << "at " << m.At;
        // The text must agree with the number at every moment, also in the middle of a count.
        EXPECT_EQ(r.Figure->String(), std::to_string(r.Funds->CurrentSavings())) << "at " << m.At;
    }
}

TEST(FundsCanvasHandler, SoundsPlayWhenTheBadgeStartsAndAgainWhenADelayedCountStarts)
{
    struct Case
    {
        float Delay;
        std::vector<double> Sounds;
    };
    // Without a delay there is one sound, with the badge. With a delay of 2 s there is one with
    // the badge at 2 s and another when the count begins, at 2 + 1.75 = 3.75 s.
    for (const Case& c : {Case{0.0f, {0.0}}, Case{2.0f, {2.0, 3.75}}})
    {
        FundsRig r;
        Engine::Core::ScopedLogCapture log;
        r.Funds->SetSavingsValue(100);
        r.Funds->ChangeSavingsValue(300, 200, c.Delay);
        // Six seconds covers the delayed case to its end, since the count finishes at 3.75 + 2 =
        // 5.75 s.
        const std::vector<double> times =
            r.SoundTimes(log, 6.0, "FundsCanvasHandler: plays the adding sound");
        // This has to stop the test when the sizes differ, as the loop below indexes both lists
        // together.
        ASSERT_EQ(times.size(), c.Sounds.size()) << "delay " << c.Delay;
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.Sounds[i], 1.5 * Frame) << "delay " << c.Delay << ", sound " << i;
        if (c.Delay > 0.0f)
        {
            EXPECT_EQ(r.Funds->CurrentSavings(), 300);
        }
    }
}

TEST(FundsCanvasHandler, ABadgeWithADelayStartsAfterIt)
{
    FundsRig r;
    r.Funds->ChangeSavingsValue(50, 50, 2.0f);
    r.Seconds(2.0 - 2 * Frame);
    EXPECT_FLOAT_EQ(r.Badge->Alpha(), 0.0f);
    // The two waits add up to 2.5 s plus two frames, just past the badge's half second of fading
    // in.
    r.Seconds(0.5 + 4 * Frame);
    EXPECT_NEAR(r.Badge->Alpha(), 0.75f, 1e-4f);
}

// Delta is passed apart from From and To. It decides the sign, the colour and the sound, while To
// alone decides where the count ends.
struct ChangeCase
{
    const char* Name;
    int From;
    int To;
    int Delta;
    std::string Amount;
    bool Negative;
    const char* Sound;
};

class FundsChange : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(FundsChange, ShowsTheSignedAmountInItsColourPlaysItsSoundAndCountsToTheNewFigure)
{
    const ChangeCase& c = GetParam();
    FundsRig r;
    Engine::Core::ScopedLogCapture log;
    r.Funds->SetSavingsValue(c.From);
    r.Funds->ChangeSavingsValue(c.To, c.Delta, 0.0f);
    // The amount and colour are set within the call itself, before any frame runs. The badge is
    // still fully transparent then.
    EXPECT_EQ(r.Amount->String(), c.Amount);
    const Color colour = c.Negative ? Negative : Positive;
    EXPECT_EQ(r.Badge->Color(), colour.WithAlpha(0.0f));
    r.Seconds(Frame);
    EXPECT_TRUE(log.Contains(std::string("FundsCanvasHandler: plays the ") + c.Sound + " sound"));
    // Together with the frame above this reaches 1.75 s less two frames, the last moment at which
    // the old figure is certain.
    r.Seconds(1.75 - 3 * Frame);
    EXPECT_EQ(r.Funds->CurrentSavings(), c.From) << "the counting waits for the badge";
    // Brings the total to 3.75 s plus two frames, just past the end of the count.
    r.Seconds(2.0 + 4 * Frame);
    EXPECT_EQ(r.Funds->CurrentSavings(), c.To);
    EXPECT_EQ(r.Figure->String(), std::to_string(c.To));
}

// A change of zero is the edge case: it is written "+0" in the positive colour, yet it plays the
// removing sound. The row names become part of the test names, so they must be plain letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(FundsCanvasHandler, FundsChange,
                         ::testing::Values(ChangeCase{"NoChange", 100, 100, 0, "+0", false, "removing"},
                                           ChangeCase{"ALoss", 100, -50, -150, "-150", true, "removing"},
                                           // The mortgage cue: savings 100 and mortgage 500 pass 600 and 500.
                                           ChangeCase{"AMortgage", 100, 600, 500, "+500", false, "adding"}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(FundsCanvasHandler, ALaterChangeCountsOnFromWhereTheEarlierOneHasGot)
{
    FundsRig r;
    r.Funds->SetSavingsValue(0);
    r.Funds->ChangeSavingsValue(1000, 1000, 0.0f);
    r.Seconds(2.0);
    // Called at 2.0 s, a quarter second into the first count. Its own badge takes 1.75 s, so its
    // count starts at about 3.75 s, when the first is due to end.
    r.Funds->ChangeSavingsValue(1100, 100, 0.0f);
    r.Seconds(1.75 + 2 * Frame);
    const int reached = r.Funds->CurrentSavings();
    EXPECT_GT(reached, 0);
    // The second count needs 2 s from there; the extra half second is margin.
    r.Seconds(2.5);
    EXPECT_EQ(r.Funds->CurrentSavings(), 1100) << "the later count ends on its own figure, from " << reached;
}

TEST(FundsCanvasHandler, SetSavingsValueDuringACountIsOverwrittenByItsNextUpdate)
{
    FundsRig r;
    r.Funds->SetSavingsValue(0);
    r.Funds->ChangeSavingsValue(500, 500, 0.0f);
    // The count runs from 1.75 s to 3.75 s, so 2.5 s falls inside it.
    r.Seconds(2.5);
    // The value and its text change at once, but the running count is not stopped. Its next frame
    // writes its own number over the 42, and it still ends on 500.
    r.Funds->SetSavingsValue(42);
    EXPECT_EQ(r.Figure->String(), "42");
    r.Seconds(Frame);
    EXPECT_NE(r.Funds->CurrentSavings(), 42);
    r.Seconds(2.0);
    EXPECT_EQ(r.Funds->CurrentSavings(), 500);
}

TEST(FundsCanvasHandler, StartsHiddenAndHudFadesBringBackTheAlphasItWasCreatedWith)
{
    FundsRig r;
    // The display hides itself on creation, although the figure was given an alpha of 0.8. ShowHUD
    // must bring back that value and not 1.
    EXPECT_FLOAT_EQ(r.Figure->Alpha(), 0.0f);
    EXPECT_EQ(r.Badge->Color(), (Color{1, 1, 1, 0}));
    r.Funds->ShowHUD(1.0f);
    r.Seconds(1.0 + Frame);
    EXPECT_FLOAT_EQ(r.Figure->Alpha(), 0.8f);
    // Here the badge returns to the full alpha it was created with, not to the 0.75 it reaches
    // during a change.
    EXPECT_FLOAT_EQ(r.Badge->Alpha(), 1.0f) << "the badge is one of the display's graphics";
    r.Funds->HideHUD(1.0f);
    r.Seconds(0.5);
    // Halfway through the fade each graphic is at half of its own alpha: 0.8 gives 0.4 and 1 gives
    // 0.5.
    EXPECT_NEAR(r.Figure->Alpha(), 0.4f, 0.02f) << "linear over 1 s";
    EXPECT_NEAR(r.Badge->Alpha(), 0.5f, 0.02f);
    r.Seconds(0.5 + 2 * Frame);
    EXPECT_FLOAT_EQ(r.Figure->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(r.Badge->Alpha(), 0.0f);
}

TEST(FundsCanvasHandler, ShowAndHideSavingsSwitchTheContainer)
{
    FundsRig r;
    r.Funds->HideSavings();
    // ActiveSelf is the container's own switch, so the check does not depend on its parent.
    EXPECT_FALSE(r.Container->Object().ActiveSelf());
    r.Funds->ShowSavings();
    EXPECT_TRUE(r.Container->Object().ActiveSelf());
}

} // namespace
