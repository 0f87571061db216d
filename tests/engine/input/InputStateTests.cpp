/*
 * Feeds raw key, button, touch and pointer events into an input state and checks what the game can
 * ask of it in that frame. A frame starts with BeginFrame, which clears edges, movement and lifted
 * touches while keeping what is held, and the events follow it. Queries come last, and tests that
 * span several frames repeat that cycle on one object. One test attaches the state to a world,
 * where the step makes the BeginFrame call, and another covers the lookup of keys by name.
 */
#include "engine/core/Errors.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Engine;
using Input::InputState;
using Input::Key;
using Input::TouchPhase;

struct Edges
{
    // The three are independent: a press and release within one frame gives Down and Up together
    // with Held false.
    bool Held, Down, Up;
    friend bool operator==(const Edges&, const Edges&) = default;
};

Edges KeyEdges(const InputState& in, Key k)
{
    return {in.GetKey(k), in.GetKeyDown(k), in.GetKeyUp(k)};
}
Edges ButtonEdges(const InputState& in, int b)
{
    return {in.GetMouseButton(b), in.GetMouseButtonDown(b), in.GetMouseButtonUp(b)};
}

TEST(InputState, KeyEdgesLastOneFrame)
{
    // Each step: the events fed in one frame, then what the game sees in that frame.
    struct Step
    {
        // Order within the list matters, because {true, false} is a tap while {false, true} would
        // leave the key held.
        std::vector<bool> Events; // true: down, false: up
        Edges Seen;
    };
    const std::vector<Step> steps{
        {{true}, {true, true, false}},        // pressed
        {{}, {true, false, false}},           // held: no second down
        {{true}, {true, false, false}},       // key repeat while held is no new press
        {{false}, {false, false, true}},      // released
        {{}, {false, false, false}},          // up edge is gone a frame later
        {{false}, {false, false, false}},     // an up while not held changes nothing
        {{true, false}, {false, true, true}}, // down and up in one frame: both edges seen
        {{}, {false, false, false}},
    };
    // One state runs through the whole table, so a row relies on the rows before it: the key
    // repeat in row 2 is only a repeat because row 0 pressed the key. Inserting or moving a row
    // changes what the later ones should see.
    InputState input;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE("frame " + std::to_string(i));
        input.BeginFrame();
        for (bool down : steps[i].Events)
            input.KeyEvent(Key::X, down);
        EXPECT_EQ(KeyEdges(input, Key::X), steps[i].Seen);
        // A key that gets no events is asked as well, to show that events for X do not leak to
        // another key.
        EXPECT_EQ(KeyEdges(input, Key::Y), (Edges{false, false, false}));
    }
}

TEST(InputState, MouseButtonsHaveEdgesAndUnknownIndicesAreErrors)
{
    InputState input;
    input.BeginFrame();
    input.MouseButtonEvent(1, true, {40, 50});
    EXPECT_EQ(ButtonEdges(input, 1), (Edges{true, true, false}));
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{false, false, false}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(40, 50));
    // Button 7 is ignored when it arrives as an event, yet asking about it below throws. Hardware
    // may send anything, whereas a wrong index in a query is a mistake in the calling code.
    input.MouseButtonEvent(7, true); // a platform's extra button: ignored
    input.BeginFrame();
    EXPECT_EQ(ButtonEdges(input, 1), (Edges{true, false, false}));
    // Valid indices are 0 to 2, so -1 and 3 are the nearest values outside, and 7 stays an error
    // even after an event for it has arrived.
    for (int bad : {-1, 3, 7})
    {
        EXPECT_THROW(input.GetMouseButtonDown(bad), Core::ArgumentOutOfRangeException) << bad;
        EXPECT_THROW(input.GetMouseButton(bad), Core::ArgumentOutOfRangeException) << bad;
    }
}

TEST(InputState, FirstTouchIsThePrimaryButton)
{
    InputState input;
    input.BeginFrame();
    // The id is the platform's own number for the finger. It is 7 here and not 0, so being the
    // primary depends on coming first and not on the id.
    input.TouchEvent(7, TouchPhase::Began, {320, 240});
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{true, true, false}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(320, 240));
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.Touches()[0].Phase, TouchPhase::Began);

    input.BeginFrame();
    // With no event for it in the new frame, a finger still down is reported as resting, not as
    // having just begun.
    EXPECT_EQ(input.Touches()[0].Phase, TouchPhase::Stationary);
    input.TouchEvent(8, TouchPhase::Began, {10, 10}); // a second finger is not the pointer
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{true, false, false}));
    EXPECT_EQ(input.PointerPosition(), glm::vec2(320, 240));
    input.TouchEvent(7, TouchPhase::Moved, {330, 250});
    EXPECT_EQ(input.PointerPosition(), glm::vec2(330, 250));
    // The movement is that of the primary finger alone, (330, 250) minus (320, 240); the second
    // finger at (10, 10) adds nothing to it.
    EXPECT_EQ(input.PointerDelta(), glm::vec2(10, 10));

    input.BeginFrame();
    input.TouchEvent(8, TouchPhase::Ended, {10, 10}); // the second finger lifting does not release
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{true, false, false}));
    // The lift carries a position of its own, and the pointer moves there. It then stays at (331,
    // 250) after both fingers are gone, as the last check shows.
    input.TouchEvent(7, TouchPhase::Ended, {331, 250});
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{false, false, true}));
    EXPECT_EQ(input.TouchCount(), 2); // lifted fingers are reported for the frame they lift

    input.BeginFrame();
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{false, false, false}));
    // Without a Began there is no touch to move, so the event is dropped whole: no touch appears
    // and the pointer does not jump to (1, 1).
    input.TouchEvent(9, TouchPhase::Moved, {1, 1}); // a finger never seen going down
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_EQ(input.PointerPosition(), glm::vec2(331, 250));
}

TEST(InputState, TapWithinOneFrameIsAClick)
{
    InputState input;
    input.BeginFrame();
    input.TouchEvent(1, TouchPhase::Began, {5, 6});
    input.TouchEvent(1, TouchPhase::Ended, {5, 6});
    // Both edges are reported although the finger is already up, so a game that looks only at Down
    // or only at Up still notices a very quick tap.
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{false, true, true}));
}

TEST(InputState, AxesFollowKeysAndPointer)
{
    struct Case
    {
        std::vector<Key> Held;
        float Horizontal, Vertical;
    };
    // Opposite keys cancel to 0. The last row rules out simply adding up the held keys, which
    // would give 2 for Up and W.
    for (const Case& c : std::vector<Case>{
             {{}, 0, 0},
             {{Key::D}, 1, 0},
             {{Key::A}, -1, 0},
             {{Key::Right}, 1, 0},
             {{Key::Left, Key::W}, -1, 1},
             {{Key::A, Key::D}, 0, 0},
             {{Key::S}, 0, -1},
             {{Key::Down, Key::Up}, 0, 0},
             {{Key::Up, Key::W}, 0, 1}, // two keys for one direction still give 1
         })
    {
        InputState input;
        input.BeginFrame();
        for (Key k : c.Held)
            input.KeyEvent(k, true);
        input.BeginFrame(); // held keys keep their axes on later frames
        SCOPED_TRACE(::testing::PrintToString(c.Held.size()));
        EXPECT_EQ(input.GetAxis("Horizontal"), c.Horizontal);
        EXPECT_EQ(input.GetAxis("Vertical"), c.Vertical);
    }

    InputState input;
    input.BeginFrame();
    input.PointerMoved({100, 100}); // the first position is not a movement
    EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f);
    input.BeginFrame();
    input.PointerMoved({105, 100});
    // Movements within a frame add up: (5, 0) and then (5, -10) make (10, -10). Screen y grows
    // downwards, so the -10 is read as +1 on "Mouse Y" after the scale of 0.1.
    input.PointerMoved({110, 90});
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 1.0f); // 10 px x 0.1
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse Y"), 1.0f); // moving up the screen is positive
    // The scale is applied when the axis is read, so it also changes movement already received
    // this frame: 10 pixels now give 5.
    input.SetMouseAxisScale(0.5f);
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 5.0f);
    input.BeginFrame();
    EXPECT_EQ(input.GetAxis("Mouse X"), 0.0f);
    // Motion without a position feeds the axis, -4 x 0.5 = -2, and leaves the pointer where it
    // was.
    input.PointerMotion({-4, 0}); // relative motion
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), -2.0f);
    EXPECT_EQ(input.PointerPosition(), glm::vec2(110, 90));
}

TEST(InputState, UnknownAxisIsAnArgumentError)
{
    InputState input;
    // "horizontal" is in the list because axis names are case-sensitive, and the empty name gets
    // the same error as an unknown one.
    for (const char* name : {"Jump", "horizontal", "", "Mouse Z"})
    {
        try
        {
            input.GetAxis(name);
            ADD_FAILURE() << "no error for '" << name << "'";
        }
        catch (const Core::ArgumentException& e)
        {
            EXPECT_EQ(std::string(e.what()), "Input axis " + std::string(name) + " is not set up.");
        }
    }
    // IsAxis answers the same question without throwing, and needs no input state to ask.
    EXPECT_TRUE(InputState::IsAxis("Mouse Y"));
    EXPECT_FALSE(InputState::IsAxis("Jump"));
}

TEST(InputState, ReleaseAllEndsEverythingHeld)
{
    InputState input;
    input.BeginFrame();
    input.KeyEvent(Key::W, true);
    input.TouchEvent(3, TouchPhase::Began, {1, 2});
    input.BeginFrame();
    // Called after BeginFrame, so the up edges belong to the current frame and can be read at
    // once. Calling it just before BeginFrame would let them be cleared unseen.
    input.ReleaseAll();
    EXPECT_EQ(KeyEdges(input, Key::W), (Edges{false, false, true}));
    EXPECT_EQ(ButtonEdges(input, 0), (Edges{false, false, true}));
    EXPECT_EQ(input.GetAxis("Vertical"), 0.0f);
    input.BeginFrame();
    // The released touch goes the way of a lifted finger: gone once the next frame begins.
    EXPECT_EQ(input.TouchCount(), 0);
    // A later touch is the primary again.
    input.TouchEvent(4, TouchPhase::Began, {9, 9});
    EXPECT_TRUE(input.GetMouseButtonDown(0));
}

TEST(InputState, AttachedToAWorldItBeginsEachFrame)
{
    Core::World world(Core::ClockMode::FixedStep, 0.1f);
    InputState& input = InputState::Attach(world);
    // Attaching twice returns the existing state, so separate parts of a program can call Attach
    // and share one input.
    EXPECT_EQ(&InputState::Attach(world), &input);
    EXPECT_EQ(world.FindService<InputState>(), &input);
    // A feeder added after Attach runs after BeginFrame in the same step.
    int frame = 0;
    // The hook captures the counter and the input by reference, so both must live as long as the
    // world is stepped. It presses the key on the second step and does nothing on the others.
    world.AddFrameHook(Core::FrameStep::PlatformEvents,
                       [&]
                       {
                           if (++frame == 2)
                               input.KeyEvent(Key::Space, true);
                       });
    world.Step();
    EXPECT_FALSE(input.GetKeyDown(Key::Space));
    world.Step();
    EXPECT_TRUE(input.GetKeyDown(Key::Space));
    // The step itself ends the down edge: nothing here calls BeginFrame, yet the key is now held
    // without being newly pressed.
    world.Step();
    EXPECT_FALSE(input.GetKeyDown(Key::Space));
    EXPECT_TRUE(input.GetKey(Key::Space));
}

TEST(Keys, NamesRoundTripAndAliasesResolve)
{
    // Starts at 1, leaving the value 0 out of the round trip, and stops before Count, so a key
    // added ahead of Count is covered without a change here.
    for (int i = 1; i < static_cast<int>(Key::Count); ++i)
    {
        const Key k = static_cast<Key>(i);
        ASSERT_EQ(Input::KeyFromName(Input::KeyName(k)), k) << Input::KeyName(k);
    }
    // Lookup ignores case, at least for "x" and "return", and accepts other common names for a
    // key. A name it does not know gives an empty result instead of an exception.
    EXPECT_EQ(Input::KeyFromName("x"), Key::X);
    EXPECT_EQ(Input::KeyFromName("1"), Key::Digit1);
    EXPECT_EQ(Input::KeyFromName("return"), Key::Enter);
    EXPECT_EQ(Input::KeyFromName("LeftArrow"), Key::Left);
    EXPECT_EQ(Input::KeyFromName("Esc"), Key::Escape);
    EXPECT_FALSE(Input::KeyFromName("None"));
    EXPECT_FALSE(Input::KeyFromName("Banana"));
    EXPECT_FALSE(Input::KeyFromName(""));
}

} // namespace
