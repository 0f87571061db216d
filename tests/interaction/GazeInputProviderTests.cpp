/*
 * Checks how a GazeInputProvider turns a steady gaze into a submission. DwellRig supplies the
 * focused object and the clock from plain variables. A test sets the focus, calls Frame with a
 * time, and compares the events raised in that one update, along with the Submit, Reset and
 * Progress state it left. Times must be passed in order, since the dwell is measured from the
 * frame on which the focus changed.
 */
#include "TestGazeables.h"
#include "engine/core/World.h"
#include "interaction/GazeInputProvider.h"

#include <gtest/gtest.h>

using namespace Interaction::InputProviders;
using InteractionTests::ClickTarget;
using InteractionTests::LookTarget;
using Nardel::Utilities::Common::ReadOnlyProperty;

namespace
{

// A provider fed by two plain variables, recording its events and flags per frame.
struct DwellRig
{
    Engine::Core::World World;
    // Made from World, so it has to be declared after it.
    Engine::Core::Scene& Scene = World.CreateScene("s");
    GazeInputProvider::FocusedObject Focus;
    double Now = 0.0;
    std::shared_ptr<GazeInputProviderSettings> Settings = std::make_shared<GazeInputProviderSettings>();
    std::unique_ptr<GazeInputProvider> Provider;
    std::vector<std::string> Events;

    explicit DwellRig(float submitTime)
    {
        // Set before the provider is built, because a rig with a bad dwell time is expected to
        // throw during construction.
        Settings->SubmitTime = submitTime;
        Provider = std::make_unique<GazeInputProvider>(
            Settings,
            std::make_shared<ReadOnlyProperty<GazeInputProvider::FocusedObject>>([this] { return Focus; }),
            std::make_shared<ReadOnlyProperty<double>>([this] { return Now; }));
        Provider->OnGazeBegin.Subscribe([this] { Events.push_back("Begin"); });
        Provider->OnGazeCancelled.Subscribe([this] { Events.push_back("Cancelled"); });
        Provider->OnGazeSubmitted.Subscribe([this] { Events.push_back("Submitted"); });
        Provider->SetEnabled(true);
    }

    template <class T> GazeInputProvider::FocusedObject Add(const char* name)
    {
        T& t = Scene.CreateObject(name).AddComponent<T>();
        // The provider receives just the general interface, so whether the object can be clicked
        // is not visible in the type it is given.
        return Engine::Core::Handle<Interaction::IExistential>(t.HandleTo(&t));
    }

    // One frame at time `now`: what was raised, in order.
    std::vector<std::string> Frame(double now)
    {
        Now = now;
        // Cleared before the update, so the returned list holds the events of this frame alone.
        Events.clear();
        Provider->Update();
        return Events;
    }
};

using Ev = std::vector<std::string>;

} // namespace

TEST(GazeInputProvider, DwellOnAClickableRunsCancelledBeginSubmittedThenSilence)
{
    DwellRig rig(0.1f);
    rig.Focus = rig.Add<ClickTarget>("Button");
    // Four frames of 0.025 s make up the dwell time of 0.1 s, so progress rises by 0.25 a frame.
    const double dt = 1.0 / 40.0;

    // The first sight of an object is a change of focus: it raises Cancelled, sets Reset and
    // starts the count at 0.
    EXPECT_EQ(rig.Frame(0.0), Ev{"Cancelled"});
    EXPECT_TRUE(rig.Provider->Reset());
    EXPECT_FLOAT_EQ(rig.Provider->Progress(), 0.0f);
    for (int frame = 1; frame <= 3; ++frame)
    {
        EXPECT_EQ(rig.Frame(frame * dt), Ev{"Begin"}) << "frame " << frame;
        EXPECT_FALSE(rig.Provider->Submit());
        EXPECT_FALSE(rig.Provider->Reset());
        EXPECT_NEAR(rig.Provider->Progress(), frame * 0.25f, 1e-5f);
    }
    // Exactly the dwell time after focus (summed float steps fall a hair short of it).
    EXPECT_EQ(rig.Frame(4 * dt), (Ev{"Submitted", "Begin"}));
    EXPECT_TRUE(rig.Provider->Submit());
    EXPECT_FLOAT_EQ(rig.Provider->Progress(), 1.0f);
    // Submit holds for a single frame. Staying on the button raises nothing more and does not
    // start a second dwell.
    for (int frame = 5; frame < 9; ++frame)
    {
        EXPECT_EQ(rig.Frame(frame * dt), Ev{}) << "frame " << frame;
        EXPECT_FALSE(rig.Provider->Submit());
    }
}

TEST(GazeInputProvider, LeavingOneFrameEarlyRestartsFromZero)
{
    DwellRig rig(1.0f);
    auto button = rig.Add<ClickTarget>("Button");
    rig.Focus = button;
    rig.Frame(0.0);
    rig.Frame(0.5);
    rig.Frame(0.9);
    // The focus goes on the very frame that would have completed the dwell, and losing it wins
    // over submitting.
    rig.Focus = {};
    EXPECT_EQ(rig.Frame(1.0), Ev{"Cancelled"});
    EXPECT_FALSE(rig.Provider->Submit());
    rig.Focus = button;
    // Coming back is a change of focus too, so Cancelled is raised again. The count restarts at
    // 1.1, which gives 0.5 at 1.6 and the submission at 2.1.
    EXPECT_EQ(rig.Frame(1.1), Ev{"Cancelled"});
    EXPECT_FLOAT_EQ(rig.Provider->Progress(), 0.0f);
    EXPECT_EQ(rig.Frame(1.6), Ev{"Begin"});
    EXPECT_NEAR(rig.Provider->Progress(), 0.5f, 1e-5f);
    EXPECT_EQ(rig.Frame(2.1), (Ev{"Submitted", "Begin"}));
}

TEST(GazeInputProvider, AGazeableThatIsNotClickableSubmitsSilently)
{
    DwellRig rig(0.5f);
    rig.Focus = rig.Add<LookTarget>("Hud");
    EXPECT_EQ(rig.Frame(0.0), Ev{"Cancelled"});
    // Without the clickable role there is no Begin and no Submitted, but the time still counts and
    // the Submit flag is set at 0.5.
    EXPECT_EQ(rig.Frame(0.25), Ev{});
    EXPECT_EQ(rig.Frame(0.5), Ev{});
    EXPECT_TRUE(rig.Provider->Submit());
}

TEST(GazeInputProvider, NothingFocusedCountsNothingAndAStoppedClockHoldsProgress)
{
    DwellRig rig(1.0f);
    EXPECT_EQ(rig.Frame(0.0), Ev{}) << "none to none is no change";
    // Five seconds pass against a dwell time of 1, yet without a focus there is nothing to submit.
    EXPECT_EQ(rig.Frame(5.0), Ev{});
    EXPECT_FALSE(rig.Provider->Submit());

    rig.Focus = rig.Add<ClickTarget>("Button");
    rig.Frame(5.0);
    rig.Frame(5.4);
    // Ten more updates at the same time leave progress at 0.4: it follows the clock and not the
    // number of frames.
    for (int i = 0; i < 10; ++i)
        rig.Frame(5.4);
    EXPECT_NEAR(rig.Provider->Progress(), 0.4f, 1e-5f);
    EXPECT_FALSE(rig.Provider->Submit());
}

TEST(GazeInputProvider, ADisabledProviderKeepsItsState)
{
    DwellRig rig(1.0f);
    rig.Focus = rig.Add<ClickTarget>("Button");
    rig.Frame(0.0);
    rig.Frame(1.0);
    // An assertion that ends the test, since the checks after it mean nothing unless a submission
    // is there to be kept.
    ASSERT_TRUE(rig.Provider->Submit());
    rig.Provider->SetEnabled(false);
    EXPECT_FALSE(rig.Provider->Enabled());
    // Disabling does not clear the last result: the flag and full progress can still be read.
    EXPECT_TRUE(rig.Provider->Submit());
    EXPECT_FLOAT_EQ(rig.Provider->Progress(), 1.0f);
}

TEST(GazeInputProvider, RefusesADwellTimeOfZeroOrLess)
{
    // NaN compares false with everything, so a test for "0 or less" would let it through, and
    // infinity is above 0 but could not be reached. Both must be refused like 0 and -1.
    for (float bad :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        try
        {
            DwellRig rig(bad);
            FAIL() << "dwell time " << bad << " was accepted";
        }
        catch (const Engine::Core::ArgumentOutOfRangeException& e)
        {
            EXPECT_EQ(e.ParamName(), "SubmitTime");
            EXPECT_NE(std::string(e.what()).find("above 0"), std::string::npos) << e.what();
        }
    }
}
