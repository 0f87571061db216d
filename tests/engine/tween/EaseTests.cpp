/*
 * Checks the easing curves through Evaluate, EaseName and EaseFromName, with no tween or world
 * involved. Two tests walk the enum by casting 0 to EaseCount - 1 to Ease, so they rely on the
 * enumerators being contiguous from zero; the other two use hand-picked tables. End values are
 * compared exactly, because a finished tween has to land on its target, while midpoints get a
 * small tolerance.
 */
#include "engine/tween/Ease.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Engine::Tween
{
namespace
{

// Counted from the last enumerator, so InOutBounce must stay last: a curve added after it would be
// skipped by the loops below without a failure.
constexpr int EaseCount = static_cast<int>(Ease::InOutBounce) + 1;

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne)
{
    for (int i = 0; i < EaseCount; ++i)
    {
        const Ease ease = static_cast<Ease>(i);
        SCOPED_TRACE(std::string(EaseName(ease)));
        EXPECT_EQ(Evaluate(ease, 0.0f), 0.0f);
        EXPECT_EQ(Evaluate(ease, 1.0f), 1.0f);
        // Outside 0..1 time is clamped, so a step past the end lands on the end value.
        EXPECT_EQ(Evaluate(ease, -0.5f), 0.0f);
        EXPECT_EQ(Evaluate(ease, 1.5f), 1.0f);
        // NaN fails ordered comparisons and can slip through a plain clamp; it has to come out as
        // the start value.
        EXPECT_EQ(Evaluate(ease, std::nanf("")), 0.0f);
    }
}

TEST(Ease, KnownValuesAtMidpoints)
{
    struct Case
    {
        Ease EaseType;
        float T;
        float Expected;
    };
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InSine, 0.5f, 1.0f - std::sqrt(0.5f)},
        {Ease::OutSine, 0.5f, std::sqrt(0.5f)},
        {Ease::InOutSine, 0.25f, 0.5f * (1.0f - std::sqrt(0.5f))},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::Default, 0.5f, 0.75f}, // the library default is OutQuad
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::InQuint, 0.5f, 0.03125f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InOutExpo, 0.5f, 0.5f},
        {Ease::InCirc, 0.5f, 1.0f - std::sqrt(0.75f)},
        {Ease::OutCirc, 0.5f, std::sqrt(0.75f)},
        {Ease::InOutCirc, 0.5f, 0.5f},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0.5f, 0.234375f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(EaseName(c.EaseType)) + " at " + std::to_string(c.T));
        EXPECT_NEAR(Evaluate(c.EaseType, c.T), c.Expected, 1e-5f);
    }
}

TEST(Ease, CurvesWithoutOvershootNeverGoBack)
{
    // The Back and Bounce curves are left out because they leave 0..1 or turn back: InBack is
    // about -0.088 at half time.
    const Ease monotone[] = {
        Ease::Linear,     Ease::InSine,  Ease::OutSine,  Ease::InOutSine,  Ease::InQuad,  Ease::OutQuad,
        Ease::InOutQuad,  Ease::InCubic, Ease::OutCubic, Ease::InOutCubic, Ease::InQuart, Ease::OutQuart,
        Ease::InOutQuart, Ease::InQuint, Ease::OutQuint, Ease::InOutQuint, Ease::InExpo,  Ease::OutExpo,
        Ease::InOutExpo,  Ease::InCirc,  Ease::OutCirc,  Ease::InOutCirc};
    for (Ease ease : monotone)
    {
        SCOPED_TRACE(std::string(EaseName(ease)));
        float previous = 0.0f;
        for (int i = 1; i <= 1000; ++i)
        {
            const float value = Evaluate(ease, static_cast<float>(i) / 1000.0f);
            // The slack of 1e-6 absorbs rounding where neighbouring samples are almost equal.
            EXPECT_GE(value, previous - 1e-6f);
            EXPECT_LE(value, 1.0f + 1e-6f);
            previous = value;
        }
    }
}

TEST(Ease, NamesRoundTripAndUnknownNamesAreRejected)
{
    for (int i = 0; i < EaseCount; ++i)
    {
        const Ease ease = static_cast<Ease>(i);
        EXPECT_EQ(EaseFromName(EaseName(ease)), ease);
    }
    // Names match exactly: wrong case, extra words or a trailing space give an empty optional.
    for (const char* bad : {"", "insine", "EaseInSine", "In Sine", "OutQuad "})
        EXPECT_FALSE(EaseFromName(bad).has_value()) << bad;
}

} // namespace
} // namespace Engine::Tween
