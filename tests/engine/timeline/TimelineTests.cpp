// Timelines: the asset loader's bad-input table and the director's markers on game time.
#include "engine/timeline/TimelineDirector.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/timeline/TimelineSource.h"

#include <gtest/gtest.h>

using namespace Engine;
using namespace Engine::Core;
using namespace Engine::Timeline;

namespace
{
// Stands in for a scene's own component: the director calls these operations by the names
// registered in Describe, and most tests read the outcome from Seen. It sits on the director's
// object, which StopIt relies on and which lets markers without a target reach it.
struct Cues : Component
{
    static void Describe(TypeSchema<Cues>& s)
    {
        s.Operation("Mark", &Cues::Mark)
            .Operation("Say", &Cues::Say)
            .Operation("Fail", &Cues::Fail)
            .Operation("StopIt", &Cues::StopIt);
    }
    // Writes the argument and the current frame, so argument 2 fired in frame 1 becomes "2@1". The
    // cast to int keeps the decimals that std::to_string adds to a float out of the text.
    void Mark(float v)
    {
        Seen.push_back(std::to_string(static_cast<int>(v)) + "@" +
                       std::to_string(World().Clock().FrameCount()));
    }
    void Say(const std::string& s) { Seen.push_back(s); }
    void Fail() { throw InvalidOperationException("cue failed"); }
    // Calls back into the director while it is still firing markers, so it must share an object
    // with a TimelineDirector.
    void StopIt() { GetComponent<TimelineDirector>()->Stop(); }
    std::vector<std::string> Seen;
};

void RegisterOnce()
{
    // The registry is one instance shared by all the tests, while every Fixture calls this
    // function. The initializer of a static local runs on the first call only, so the components
    // are registered once per process.
    static bool done = []
    {
        RegisterTimelineDirectorComponents(ComponentRegistry::Instance());
        ComponentRegistry::Instance().Register<Cues>("Cues");
        return true;
    }();
    (void)done;
}

// Builds a world with one object that carries both Cues and the director, stepped by a fixed dt so
// frame numbers and times can be predicted. The subscription keeps this pointer, so a Fixture must
// stay where it was built.
struct Fixture
{
    explicit Fixture(float dt, const std::string& json) : World(ClockMode::FixedStep, dt)
    {
        RegisterOnce();
        auto& go = World.CreateScene("Main").CreateObject("Scene1");
        cues = &go.AddComponent<Cues>();
        director = &go.AddComponent<TimelineDirector>();
        // ParseTimeline throws on bad JSON, so a mistake in a test's timeline ends the test here.
        director->SetAsset(std::make_shared<TimelineAsset>(ParseTimeline(json, "t.json")));
        director->Stopped.Subscribe([this](TimelineDirector&)
                                    { Stops.push_back(World.Clock().FrameCount()); });
    }
    Core::World World;
    // Points, like director, to a component on the world's object; neither may be used once that
    // object is destroyed.
    Cues* cues;
    TimelineDirector* director;
    std::vector<long long> Stops;
};

// The markers are written out of time order, and each Mark's argument is its rank by time, so a
// sorted run reads 1, 2, 3. The Say lies exactly on the duration, which checks that a marker at
// the very end still fires.
const char* ThreeMarkers = R"({"duration": 1.0, "markers": [
    {"time": 0.25, "operation": "Mark", "argument": 2},
    {"time": 0.1, "operation": "Mark", "argument": 1},
    {"time": 0.3, "operation": "Mark", "argument": 3},
    {"time": 1.0, "operation": "Say", "argument": "koniec"}]})";

// With dt 0.5 the first frame goes from 0 to 0.5 and passes 0.1, 0.25 and 0.3 together, hence
// three entries ending in @1. The second frame reaches 1.0, fires the last marker and stops;
// frames 3 and 4 show that nothing fires or stops again.
TEST(TimelineDirector, MarkersPassedInOneFrameFireOnceInTimeOrder)
{
    Fixture f(0.5f, ThreeMarkers);
    f.director->Play();
    f.World.StepFrames(4);
    EXPECT_EQ(f.cues->Seen, (std::vector<std::string>{"1@1", "2@1", "3@1", "koniec"}));
    EXPECT_EQ(f.Stops, (std::vector<long long>{2})) << "stopped when it reached its end";
    EXPECT_FALSE(f.director->IsPlaying());
}

TEST(TimelineDirector, EachPlayFiresTheMarkersAgain)
{
    Fixture f(0.1f, ThreeMarkers);
    f.director->Play();
    // 1.2 seconds runs past the duration of 1.0, so the first play has ended by itself before the
    // next Play. Two full plays of four markers give the 8 entries.
    f.World.StepSeconds(1.2);
    f.director->Play();
    f.World.StepSeconds(1.2);
    EXPECT_EQ(f.cues->Seen.size(), 8u);
    EXPECT_EQ(f.Stops.size(), 2u);
}

TEST(TimelineDirector, PauseHoldsTimeAndTimeScaleZeroHoldsIt)
{
    Fixture f(0.1f, ThreeMarkers);
    std::vector<std::string> events;
    // Subscribed before the first Play so that it is recorded too; resuming after a pause raises
    // Played again.
    f.director->Played.Subscribe([&](TimelineDirector&) { events.push_back("played"); });
    f.director->Paused.Subscribe([&](TimelineDirector&) { events.push_back("paused"); });
    f.director->Play();
    f.World.StepFrames(2);
    f.director->Pause();
    // Five more frames would bring the time to 0.7 if the pause didn't hold it.
    f.World.StepFrames(5);
    EXPECT_NEAR(f.director->Time(), 0.2, 1e-6);
    f.director->Play();
    // Here the director is playing, but game time doesn't advance, so it must stay at 0.2 just as
    // when paused.
    f.World.Clock().SetTimeScale(0.0f);
    f.World.StepFrames(5);
    EXPECT_NEAR(f.director->Time(), 0.2, 1e-6);
    EXPECT_EQ(events, (std::vector<std::string>{"played", "paused", "played"}));
    // Only the marker at 0.1 lies before 0.2, and resuming must not fire it a second time.
    EXPECT_EQ(f.cues->Seen.size(), 1u);
}

// Played from a component's update, as a video-prepared handler does, the director starts at
// zero in that frame instead of taking the whole frame's time with it.
TEST(TimelineDirector, PlayedDuringAFrameItCountsFromThePlay)
{
    struct Starter : Component
    {
        void Update() override
        {
            // Compared for equality, so Play is called in one frame only and later frames can't
            // start it again.
            if (World().Clock().FrameCount() == PlayAt)
                Director->Play();
        }
        TimelineDirector* Director = nullptr;
        long long PlayAt = 0;
    };
    // The longer step makes the mistake visible in the cues as well: taking a whole frame of 0.4
    // would pass all three Mark markers, while 0.1 would show mainly in the time.
    for (float dt : {0.1f, 0.4f})
    {
        Fixture f(dt, ThreeMarkers);
        auto& starter = f.director->Object().AddComponent<Starter>();
        starter.Director = f.director;
        starter.PlayAt = 3;
        f.World.StepFrames(3);
        EXPECT_TRUE(f.director->IsPlaying());
        EXPECT_DOUBLE_EQ(f.director->Time(), 0.0) << dt;
        EXPECT_TRUE(f.cues->Seen.empty()) << dt;
        f.World.StepFrames(1);
        EXPECT_NEAR(f.director->Time(), dt, 1e-6) << dt;
    }
}

// Following a clock, the director takes its time from it and fires the markers that time
// passed; it never goes back, game time moves it while the clock gives nothing, and a stop
// drops the clock.
TEST(TimelineDirector, FollowsAGivenClockWhileItRuns)
{
    Fixture f(0.1f, ThreeMarkers);
    // The lambda given to Follow reads this local by reference, so each assignment below is what
    // the director sees in its next frame. An empty optional means the clock has nothing to give.
    std::optional<double> clock = 0.0;
    f.director->Play();
    f.director->Follow([&] { return clock; });
    f.World.StepFrames(3);
    EXPECT_DOUBLE_EQ(f.director->Time(), 0.0) << "a clock that stands holds the director";
    // The jump from 0 to 0.27 passes 0.1 and 0.25 but not 0.3, so two markers fire together in
    // frame 4.
    clock = 0.27;
    f.World.StepFrames(1);
    EXPECT_DOUBLE_EQ(f.director->Time(), 0.27);
    EXPECT_EQ(f.cues->Seen, (std::vector<std::string>{"1@4", "2@4"}));
    clock = 0.2;
    f.World.StepFrames(1);
    EXPECT_DOUBLE_EQ(f.director->Time(), 0.27) << "never back";
    // With no clock value the frame adds its own 0.1 to the 0.27 already reached, which passes 0.3
    // and fires the third marker.
    clock.reset();
    f.World.StepFrames(1);
    EXPECT_NEAR(f.director->Time(), 0.37, 1e-6) << "game time while the clock gives nothing";
    EXPECT_EQ(f.cues->Seen.size(), 3u);
    f.director->Stop();
    EXPECT_FALSE(f.director->IsFollowing());
    // Far beyond the duration, so a director still reading this clock could not end up at 0.1.
    clock = 5.0;
    f.director->Play();
    f.World.StepFrames(1);
    EXPECT_NEAR(f.director->Time(), 0.1, 1e-6) << "the next play follows game time";
}

TEST(TimelineDirector, AFailingCueEndsOnlyThatCue)
{
    // Declared before the Fixture, so it captures from the fixture's setup until after its
    // teardown.
    ScopedLogCapture log;
    // Fail and the first Say share the time 0.1 and keep their written order, so the Say shows
    // that an exception doesn't cost the next cue its turn. The two markers at 0.2 fail in other
    // ways: an operation not found and a target object that doesn't exist.
    Fixture f(0.1f, R"({"duration": 0.5, "markers": [
        {"time": 0.1, "operation": "Fail"}, {"time": 0.1, "operation": "Say", "argument": "dalej"},
        {"time": 0.2, "operation": "Nope"},
        {"time": 0.2, "operation": "Say", "argument": "x", "target": {"object": "Missing"}}]})");
    f.director->Play();
    f.World.StepSeconds(0.6);
    EXPECT_EQ(f.cues->Seen, (std::vector<std::string>{"dalej"}));
    EXPECT_TRUE(log.Contains("Exception in cue Fail on Cues: cue failed", LogLevel::Error));
    auto errors = log.Lines(LogLevel::Error);
    // An ASSERT, because the lines below index into errors. There is one line for each failing
    // marker, in firing order.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[1].find("Cue Nope"), std::string::npos);
    EXPECT_NE(errors[2].find("no component on Missing"), std::string::npos);
    EXPECT_EQ(f.Stops.size(), 1u) << "the timeline still plays to its end";
}

TEST(TimelineDirector, ACueThatStopsTheDirectorEndsThatPlay)
{
    // One step of 0.5 passes both markers, so when StopIt runs the Say is already due in the same
    // frame. The stop has to drop it, and must be reported once, with no second stop from reaching
    // the end.
    Fixture f(0.5f, R"({"duration": 1.0, "markers": [
        {"time": 0.1, "operation": "StopIt"}, {"time": 0.2, "operation": "Say", "argument": "never"}]})");
    f.director->Play();
    f.World.StepFrames(3);
    EXPECT_TRUE(f.cues->Seen.empty());
    EXPECT_EQ(f.Stops.size(), 1u);
}

TEST(TimelineDirector, ADestroyedDirectorIsDroppedQuietly)
{
    Fixture f(0.1f, ThreeMarkers);
    f.director->Play();
    f.World.StepFrames(1);
    // Destroyed in mid-play, about 0.9 seconds before the end. The 20 frames that follow cover 2
    // seconds, so a director still being updated would have raised Stopped. From here on the
    // fixture's component pointers must not be used.
    Scene::Destroy(f.director->Object());
    f.World.StepFrames(20);
    EXPECT_TRUE(f.Stops.empty());
}

TEST(TimelineAsset, BadInputIsReportedWithItsLocation)
{
    // Path must match exactly, while Message needs only to occur somewhere in the error's text.
    struct Case
    {
        const char* Json;
        const char* Path;
        const char* Message;
    };
    // A missing field is reported at the object that lacks it, a wrong or unknown one at its own
    // path. Text that can't be parsed at all is reported at the root.
    const std::vector<Case> cases = {
        {"", "$", "not valid JSON"},
        {"[1,2]", "$", "expected an object"},
        {R"({"markers": []})", "$", "missing field \"duration\""},
        {R"({"duration": -1})", "$.duration", "expected seconds"},
        {R"({"duration": "long"})", "$.duration", "expected a number"},
        {R"({"duration": 1e300})", "$.duration", "expected seconds"},
        {R"({"duration": 1, "extra": true})", "$.extra", "unknown field"},
        {R"({"duration": 1, "markers": {}})", "$.markers", "expected a list"},
        {R"({"duration": 1, "markers": [{"operation": "A"}]})", "$.markers[0]", "missing field \"time\""},
        {R"({"duration": 1, "markers": [{"time": 0.5}]})", "$.markers[0]", "missing field \"operation\""},
        {R"({"duration": 1, "markers": [{"time": 2, "operation": "A"}]})", "$.markers[0].time",
         "after the end"},
        {R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "argument": [1]}]})",
         "$.markers[0].argument", "expected a number"},
        {R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "argument": {"clip": 1}}]})",
         "$.markers[0].argument", "{\"asset\""},
        {R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "argument": 9999999999}]})",
         "$.markers[0].argument", "out of range"},
        {R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "target": 5}]})", "$.markers[0].target",
         "expected an object path"},
        {R"({"duration": 1, "video": {"player": "P"}})", "$.video", "missing field \"clip\""},
        {R"({"duration": 1, "video": {"clip": "", "player": "P"}})", "$.video.clip", "content reference"},
        // Numbers beyond what their field can hold: a double's range, then a 32-bit argument
        // (the largest unsigned 64-bit value once read back as -1).
        {R"({"duration": 1e400})", "$", "not valid JSON"},
        {R"({"duration": 1, "markers": [{"time": -1e400, "operation": "A"}]})", "$", "not valid JSON"},
        {R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "argument": 18446744073709551615}]})",
         "$.markers[0].argument", "out of range"},
        {R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "argument": -2147483649}]})",
         "$.markers[0].argument", "out of range"},
        {R"({"duration": 1, "video": {"clip": "v", "start": 86401}})", "$.video.start", "expected seconds"},
    };
    // The brackets are balanced, so the text is well-formed and only its 40 levels of nesting can
    // be refused. This string and the next must outlive the loop over shapes, which holds pointers
    // into them.
    const std::string deep = R"({"duration": 1, "markers": [{"time": 0, "operation": "A", "argument": )" +
                             std::string(40, '[') + std::string(40, ']') + "}]}";
    // 9u << 20 is 9,437,184 characters of otherwise well-formed JSON, so the refusal is about
    // size.
    const std::string huge = R"({"duration": 1, "name": ")" + std::string(9u << 20, 'x') + "\"}";
    const std::vector<Case> shapes = {
        {deep.c_str(), "$", "nesting deeper than 16 levels"},
        {huge.c_str(), "$", "larger than"},
    };
    // Kept apart from the other table so that a failure doesn't print megabytes of input; only the
    // first 80 characters are shown.
    for (const Case& c : shapes)
    {
        try
        {
            ParseTimeline(c.Json, "bad.json");
            // Reached only if the parser didn't throw. An exception of another type isn't caught
            // below and fails the test as well.
            ADD_FAILURE() << "accepted: " << std::string(c.Json).substr(0, 80);
        }
        catch (const TimelineFormatError& e)
        {
            EXPECT_EQ(e.JsonPath, c.Path);
            EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.what();
        }
    }
    for (const Case& c : cases)
    {
        try
        {
            ParseTimeline(c.Json, "bad.json");
            ADD_FAILURE() << "accepted: " << c.Json;
        }
        catch (const TimelineFormatError& e)
        {
            EXPECT_EQ(e.File, "bad.json");
            EXPECT_EQ(e.JsonPath, c.Path) << c.Json;
            EXPECT_NE(e.Message.find(c.Message), std::string::npos) << c.Json << " -> " << e.what();
        }
    }
}

TEST(TimelineAsset, ArgumentsAndTargetsOfEveryKind)
{
    TimelineAsset a = ParseTimeline(R"({"duration": 2, "markers": [
        {"time": 0.5, "operation": "A", "argument": 1.5},
        {"time": 0.5, "operation": "B", "argument": 3, "target": "Panel"},
        {"time": 0.1, "operation": "C", "argument": true, "target": {"object": "HUD", "component": "HUDView"}},
        {"time": 1, "operation": "D", "argument": {"asset": "audio/vo1"}},
        {"time": 1, "operation": "E", "argument": "Ahoj, ľudia!"}],
        "video": {"clip": "video/ch1", "player": {"object": "VideoPlayer"}, "start": 0}})",
                                    "ok.json");
    // Sorted, the order is C, A, B, D, E, which is what the indexes below refer to; a wrong count
    // ends the test before they are used.
    ASSERT_EQ(a.Markers.size(), 5u);
    EXPECT_EQ(a.Markers[0].Operation, "C") << "sorted by time";
    EXPECT_EQ(a.Markers[1].Operation, "A") << "equal times keep authored order";
    // A target given as a plain string is taken as the object path, the same as the "object" field
    // of the longer form.
    EXPECT_EQ(a.Markers[2].Target.ObjectPath, "Panel");
    EXPECT_EQ(a.Markers[0].Target.ComponentType, "HUDView");
    EXPECT_EQ(a.Markers[2].Argument.AsInt(), 3);
    EXPECT_EQ(a.Markers[3].Argument.AsAsset().Reference, "audio/vo1");
    EXPECT_EQ(a.Markers[4].Argument.AsString(), "Ahoj, ľudia!");
    ASSERT_TRUE(a.Video.has_value());
    EXPECT_EQ(a.Video->Clip.Reference, "video/ch1");
}
} // namespace

// A director whose scene names its timeline by reference asks the world's timeline source
// when it awakes (with play-on-awake it then plays it at once); one the source lacks is an
// error line, and without a source the director waits to be given its timeline.
TEST(TimelineDirector, ATimelineNamedByReferenceComesFromTheSourceWhenItAwakes)
{
    // Holds a single timeline, returns null for other references and counts the requests, so the
    // test can tell a director that never asked from one that got nothing.
    struct Source : ITimelineSource
    {
        std::shared_ptr<const TimelineAsset> FindTimeline(const AssetRef& reference) override
        {
            ++Asked;
            return reference.Reference == "timeline/one"
                       ? std::make_shared<TimelineAsset>(ParseTimeline(ThreeMarkers, "one.json"))
                       : nullptr;
        }
        int Asked = 0;
    };
    struct Case
    {
        const char* Name;
        bool Installed;
        const char* Reference;
        // Also the expected playing state, since every case sets play-on-awake.
        bool HasAsset;
        const char* Error; // nullptr: none
    };
    const Case cases[] = {
        {"held", true, "timeline/one", true, nullptr},
        {"not held", true, "timeline/two", false, "TimelineDirector Scene1 has no timeline timeline/two"},
        {"no reference", true, "", false, nullptr},
        {"no source", false, "timeline/one", false, nullptr},
    };
    // This test builds its world without a Fixture, so it has to register the components itself
    // before looking one up.
    RegisterOnce();
    const TypeInfo* info = ComponentRegistry::Instance().Find("TimelineDirector");
    ASSERT_TRUE(info);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ScopedLogCapture log;
        Core::World world(ClockMode::FixedStep, 0.1f);
        Source source;
        if (c.Installed)
            world.SetService<ITimelineSource>(&source);
        auto& go = world.CreateScene("Main").CreateObject("Scene1");
        // Switched off first so that adding the director doesn't awake it before its fields are
        // set. Switching the object on below awakes it at once, which is why the checks need no
        // frame step.
        go.SetActive(false);
        auto& director = go.AddComponent<TimelineDirector>();
        // The fields are set through the registered type info, so these names must match the ones
        // the director registers.
        info->FindField("_timeline")->Set(director, Value(AssetRef{c.Reference}));
        info->FindField("_playOnAwake")->Set(director, Value(true));
        go.SetActive(true);
        EXPECT_EQ(director.Asset() != nullptr, c.HasAsset);
        EXPECT_EQ(director.IsPlaying(), c.HasAsset);
        // The condition covers the whole &&: one request is expected if a source is installed and
        // the reference has at least one character, otherwise none.
        EXPECT_EQ(source.Asked, c.Installed && *c.Reference ? 1 : 0);
        const auto errors = log.Lines(LogLevel::Error);
        if (c.Error)
        {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.Error), std::string::npos) << errors[0];
        }
        else
            EXPECT_TRUE(errors.empty());
    }
}
