/*
 * Checks how an ActionDispatcher picks and runs its registered actions, and two helpers: a
 * property that reads through a getter and a resolver that finds a component by its role. The
 * dispatcher tests register counting actions, call Update, and read the counters or a shared list
 * of names to learn which actions ran and in what order. The resolver test builds a small world
 * and follows a handle past the destruction of its target.
 */
#include "TestGazeables.h"
#include "engine/core/World.h"
#include "interaction/ActionSystem.h"
#include "interaction/Properties.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ActionSystem;
using Nardel::Utilities::Common::ComponentResolver;
using Nardel::Utilities::Common::ReadOnlyProperty;

namespace
{

// An action whose flags, enabled state and failure are set by the test. The order list is
// borrowed: several actions may append to the same one, and it must outlive their updates.
class CountingAction : public IAction
{
public:
    CountingAction(std::int32_t flags, std::vector<std::string>* order = nullptr, std::string name = {})
        : _flags(flags), _order(order), _name(std::move(name))
    {
    }
    std::int32_t Flags() const override { return _flags; }
    bool Enabled() const override { return IsEnabled; }
    void Update() override
    {
        // Counting and recording come before the throw, so a failing update still leaves its
        // trace.
        ++Updates;
        if (_order)
            _order->push_back(_name);
        if (Throws)
            throw std::runtime_error("action failed");
    }
    bool IsEnabled = true;
    bool Throws = false;
    int Updates = 0;

private:
    std::int32_t _flags;
    std::vector<std::string>* _order;
    std::string _name;
};

// Adds the disposable role to the counting action, so a test can hold one action with the role and
// one without it.
class DisposableAction : public CountingAction, public IDisposable
{
public:
    using CountingAction::CountingAction;
    void Dispose() override { ++Disposals; }
    int Disposals = 0;
};

struct MaskCase
{
    std::int32_t Mask;
    std::int32_t ActionFlags;
    bool Runs;
};

} // namespace

TEST(ActionDispatcher, RunsOnlyActionsWhoseFlagsAreAllInTheMask)
{
    // An action runs if (mask & flags) == flags. Mask 1 with flags 3 gives 1, not 3, so the action
    // is skipped; sharing one bit is not enough. Flags 0 pass under every mask. -1 has all bits
    // set, so as a mask it lets everything through, and as flags it needs a mask of -1.
    const std::vector<MaskCase> cases = {
        {3, 0, true},  {3, 1, true},  {3, 2, true},   {3, 3, true},  {3, -1, false},
        {1, 0, true},  {1, 1, true},  {1, 2, false},  {1, 3, false}, {0, 0, true},
        {0, 1, false}, {0, 3, false}, {-1, -1, true}, {-1, 3, true}, {2, 3, false},
    };
    for (const MaskCase& c : cases)
    {
        ActionDispatcher dispatcher;
        dispatcher.SetFlags(c.Mask);
        auto action = std::make_shared<CountingAction>(c.ActionFlags);
        dispatcher.RegisterAction(action);
        dispatcher.Update();
        EXPECT_EQ(action->Updates, c.Runs ? 1 : 0) << "mask " << c.Mask << " action flags " << c.ActionFlags;
    }
}

TEST(ActionDispatcher, StartsEmptyDisabledWithMaskZero)
{
    ActionDispatcher dispatcher;
    // Being disabled does not hold back Update: the other tests do not enable their dispatchers
    // and their actions still run.
    EXPECT_FALSE(dispatcher.Enabled());
    // With mask 0, just the actions with flags 0 can run until SetFlags is called.
    EXPECT_EQ(dispatcher.Flags(), 0);
    EXPECT_TRUE(dispatcher.Actions().empty());
    EXPECT_EQ(ActionFlags::BuildMode | ActionFlags::DebugMode, 3);
}

TEST(ActionDispatcher, SkipsDisabledActionsAndKeepsRegistrationOrder)
{
    std::vector<std::string> order;
    ActionDispatcher dispatcher;
    dispatcher.SetFlags(3);
    auto a = std::make_shared<CountingAction>(2, &order, "a");
    auto b = std::make_shared<CountingAction>(3, &order, "b");
    auto c = std::make_shared<CountingAction>(0, &order, "c");
    // The flags of "b" fit the mask, so its disabled state alone keeps it out of the order list.
    b->IsEnabled = false;
    // Registered in a different order from their creation, so "c" before "a" can only come from
    // registration.
    dispatcher.RegisterAction(c);
    dispatcher.RegisterAction(a);
    dispatcher.RegisterAction(b);
    dispatcher.Update();
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a"}));
}

TEST(ActionDispatcher, DoubleRegistrationRunsTwiceAndUnregisterRemovesOne)
{
    ActionDispatcher dispatcher;
    auto action = std::make_shared<CountingAction>(0);
    auto stranger = std::make_shared<CountingAction>(0);
    dispatcher.RegisterAction(action);
    // The list accepts duplicates: one pass now updates the same action twice.
    dispatcher.RegisterAction(action);
    dispatcher.Update();
    EXPECT_EQ(action->Updates, 2);

    // Takes out one of the two entries, so the next pass adds 1 to the count of 2.
    dispatcher.UnregisterAction(action);
    dispatcher.Update();
    EXPECT_EQ(action->Updates, 3);

    // Unregistering an action that is not in the list, or null, changes nothing. The stranger has
    // the same flags as the registered action, so it is identity that counts.
    EXPECT_NO_THROW(dispatcher.UnregisterAction(stranger));
    EXPECT_NO_THROW(dispatcher.UnregisterAction(nullptr));
    EXPECT_EQ(dispatcher.Actions().size(), 1u);
}

TEST(ActionDispatcher, RefusesANullActionAndKeepsTheList)
{
    ActionDispatcher dispatcher;
    dispatcher.RegisterAction(std::make_shared<CountingAction>(0));
    // Caught by hand and not with EXPECT_THROW because the message is checked as well. FAIL leaves
    // the test if nothing is thrown.
    try
    {
        dispatcher.RegisterAction(nullptr);
        FAIL() << "a null action was accepted";
    }
    catch (const Engine::Core::ArgumentException& e)
    {
        EXPECT_STREQ(e.what(), "Action cannot be null");
    }
    // The refused call leaves the earlier entry in place and adds no empty one.
    EXPECT_EQ(dispatcher.Actions().size(), 1u);
}

TEST(ActionDispatcher, DisposeForwardsToDisposableActionsOnlyAndKeepsTheList)
{
    ActionDispatcher dispatcher;
    auto plain = std::make_shared<CountingAction>(0);
    auto disposable = std::make_shared<DisposableAction>(0);
    dispatcher.RegisterAction(plain);
    dispatcher.RegisterAction(disposable);
    // Disposal is passed on to the actions but does not unregister them.
    dispatcher.Dispose();
    EXPECT_EQ(disposable->Disposals, 1);
    EXPECT_EQ(dispatcher.Actions().size(), 2u);
    dispatcher.Update(); // still usable after disposal
    EXPECT_EQ(plain->Updates, 1);
}

TEST(ActionDispatcher, AnErrorEndsThePassAndReachesTheCaller)
{
    std::vector<std::string> order;
    ActionDispatcher dispatcher;
    auto first = std::make_shared<CountingAction>(0, &order, "first");
    auto failing = std::make_shared<CountingAction>(0, &order, "failing");
    auto later = std::make_shared<CountingAction>(0, &order, "later");
    failing->Throws = true;
    dispatcher.RegisterAction(first);
    dispatcher.RegisterAction(failing);
    dispatcher.RegisterAction(later);
    // The exception is not swallowed, and the pass stops where it was thrown: "later" is not
    // reached, while "first" has already run.
    EXPECT_THROW(dispatcher.Update(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "failing"}));
}

TEST(ReadOnlyProperty, CallsTheGetterOnEveryRead)
{
    int calls = 0;
    int source = 4;
    // Nothing is cached: the second read returns 5 because the getter runs again, which also makes
    // the call count 2.
    ReadOnlyProperty<int> property(
        [&]
        {
            ++calls;
            return source;
        });
    EXPECT_EQ(property.Value(), 4);
    source = 5;
    EXPECT_EQ(property.Value(), 5);
    EXPECT_EQ(calls, 2);
}

TEST(ReadOnlyProperty, RefusesAMissingGetter)
{
    try
    {
        // The braces matter: with parentheses the line would declare a function and construct
        // nothing.
        ReadOnlyProperty<bool> property{std::function<bool()>()};
        FAIL() << "a missing getter was accepted";
    }
    catch (const Engine::Core::ArgumentException& e)
    {
        EXPECT_STREQ(e.what(), "Func cannot be null");
    }
}

TEST(ComponentResolver, FindsARoleOnTheSameObjectAndLetsGoWhenItIsDestroyed)
{
    Engine::Core::World world;
    auto& scene = world.CreateScene("s");
    auto& withRole = scene.CreateObject("withRole");
    auto& plain = scene.CreateObject("plain");
    // The search starts from one component and looks at the object that owns it, so the anchor
    // need not have the wanted role itself.
    auto& anchor = withRole.AddComponent<InteractionTests::LookTarget>();
    auto& target = withRole.AddComponent<InteractionTests::ClickTarget>();
    auto& plainAnchor = plain.AddComponent<InteractionTests::LookTarget>();

    auto& resolver = ComponentResolver::Instance();
    EXPECT_EQ(&resolver, &ComponentResolver::Instance());
    EXPECT_EQ(resolver.GetComponent<Interaction::IClickable>(anchor).Get(), &target);
    // An object without the role gives an empty handle, which tests as false.
    EXPECT_FALSE(resolver.GetComponent<Interaction::IClickable>(plainAnchor));

    // Taken while the target is alive, to show that a handle already given out notices the
    // destruction.
    auto handle = resolver.GetComponent<Interaction::IClickable>(anchor);
    Engine::Core::Scene::Destroy(target);
    // The world is stepped before the checks, so they describe the state after a step and not
    // right after Destroy. By then a new search no longer finds the target either.
    world.Step();
    EXPECT_FALSE(handle.Exists());
    EXPECT_FALSE(resolver.GetComponent<Interaction::IClickable>(anchor));
}
