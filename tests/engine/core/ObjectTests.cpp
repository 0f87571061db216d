// Objects and components: the life cycle, activation, destruction and weak handles.
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Engine::Core;

namespace
{
// Null while no fixture is alive; recorders then drop their notes.
std::vector<std::string>* gCalls = nullptr;

// Turns each life cycle callback into a "label.callback" entry, so one list shows the order of
// calls across several components.
class Recorder : public Component
{
public:
    explicit Recorder(std::string label = "r") : _label(std::move(label)) {}
    void Awake() override { Add("Awake"); }
    void OnEnable() override { Add("OnEnable"); }
    void Start() override { Add("Start"); }
    void Update() override { Add("Update"); }
    void LateUpdate() override { Add("LateUpdate"); }
    void OnDisable() override { Add("OnDisable"); }
    void OnDestroy() override { Add("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Add(paused ? "Pause(true)" : "Pause(false)"); }

private:
    void Add(const std::string& what)
    {
        if (gCalls)
            gCalls->push_back(_label + "." + what);
    }
    std::string _label;
};

class Thrower : public Component
{
public:
    void Update() override { throw InvalidOperationException("update failed"); }
};

struct Fixture : ::testing::Test
{
    Fixture() { gCalls = &Calls; }
    // Members are destroyed after this body, in reverse order: Calls goes before World. Without
    // the reset, a callback made while the world is torn down would write to a dead vector.
    ~Fixture() override { gCalls = nullptr; }
    // Must be declared before Main, whose initialiser uses it to create the scene.
    Engine::Core::World World{ClockMode::FixedStep, 0.1f};
    Scene& Main = World.CreateScene("Main");
    std::vector<std::string> Calls;
};

TEST_F(Fixture, LifeCycleRunsInOrderAcrossFrames)
{
    auto& go = Main.CreateObject("a");
    go.AddComponent<Recorder>("a");
    // Awake and OnEnable run inside AddComponent when the object is active; Start waits for the
    // first frame and comes just before the first Update.
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    World.Step();
    World.Step();
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.LateUpdate",
                                               "a.Update", "a.LateUpdate"}));
    Calls.clear();
    Scene::Destroy(go);
    EXPECT_TRUE(Calls.empty()) << "destruction waits for the end of the frame";
    World.Step();
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.OnDisable", "a.OnDestroy"}));
}

TEST_F(Fixture, ComponentsAddedDuringUpdateStartNextFrame)
{
    struct Spawner : Component
    {
        void Update() override
        {
            // Update runs every frame; the flag limits the spawner to a single child.
            if (!Spawned)
            {
                Spawned = true;
                Object().AddComponent<Recorder>("child");
            }
        }
        bool Spawned = false;
    };
    Main.CreateObject("s").AddComponent<Spawner>();
    // The child appears in the middle of this frame and is woken at once, but even the LateUpdate
    // of the same frame passes it by.
    World.Step();
    EXPECT_EQ(Calls, (std::vector<std::string>{"child.Awake", "child.OnEnable"}));
    World.Step();
    EXPECT_EQ(Calls, (std::vector<std::string>{"child.Awake", "child.OnEnable", "child.Start", "child.Update",
                                               "child.LateUpdate"}));
}

TEST_F(Fixture, HandlesTurnFalseOnlyWhenTheTargetIsDestroyed)
{
    auto& go = Main.CreateObject("a");
    auto& rec = go.AddComponent<Recorder>("a");
    Handle<Recorder> handle = rec.HandleTo(&rec);
    Handle<GameObject> objectHandle = go.SelfHandle();
    // A handle to the base type made from the derived one follows the same target, so it must turn
    // false together with it.
    Handle<Component> asBase = handle;
    ASSERT_TRUE(handle.Exists());
    Scene::Destroy(go);
    EXPECT_TRUE(handle.Exists()) << "still there until the end of the frame";
    World.Step();
    EXPECT_FALSE(handle.Exists());
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_FALSE(objectHandle.Exists());
    EXPECT_FALSE(asBase.Exists());
    EXPECT_TRUE(Main.Objects().empty());
}

TEST_F(Fixture, DestroyingAParentTakesItsChildren)
{
    auto& parent = Main.CreateObject("p");
    auto& child = Main.CreateObject("c", &parent);
    child.AddComponent<Recorder>("c");
    // Taken before the step because the child reference dangles once the parent is destroyed; only
    // the handle may be asked afterwards.
    Handle<GameObject> childHandle = child.SelfHandle();
    Scene::Destroy(parent);
    World.Step();
    EXPECT_FALSE(childHandle.Exists());
    EXPECT_EQ(Calls.back(), "c.OnDestroy");
}

TEST_F(Fixture, ActivationFollowsTheHierarchy)
{
    auto& parent = Main.CreateObject("p");
    auto& child = Main.CreateObject("c", &parent);
    // The parent is switched off before the component is added, so Awake is put off until the
    // hierarchy becomes active. The child's own flag stays true throughout.
    parent.SetActive(false);
    child.AddComponent<Recorder>("c");
    EXPECT_TRUE(Calls.empty()) << "an inactive object's components wait for Awake";
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_TRUE(child.ActiveSelf());
    parent.SetActive(true);
    EXPECT_EQ(Calls, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
    Calls.clear();
    // The child is off in its own right from here, so toggling the parent changes nothing for it
    // and OnDisable is recorded just once.
    child.SetActive(false);
    parent.SetActive(false);
    parent.SetActive(true);
    EXPECT_EQ(Calls, (std::vector<std::string>{"c.OnDisable"})) << "the child's own flag keeps it off";
    World.Step();
    EXPECT_EQ(Calls.size(), 1u) << "inactive objects do not update";
}

TEST_F(Fixture, DisabledComponentsSkipUpdateAndHearEnableAgain)
{
    auto& rec = Main.CreateObject("a").AddComponent<Recorder>("a");
    World.Step();
    Calls.clear();
    // The step taken while disabled adds no entries. Enabling again brings OnEnable but no second
    // Start, since the component already started in the first frame.
    rec.SetEnabled(false);
    World.Step();
    rec.SetEnabled(true);
    World.Step();
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.OnDisable", "a.OnEnable", "a.Update", "a.LateUpdate"}));
}

TEST_F(Fixture, AwakeBatchDelaysAwakeUntilTheSceneIsComplete)
{
    {
        // While the batch is in scope Awake is held back. Leaving the block releases it, object by
        // object in creation order, with each Awake followed directly by its OnEnable.
        Scene::AwakeBatch batch(Main);
        Main.CreateObject("a").AddComponent<Recorder>("a");
        Main.CreateObject("b").AddComponent<Recorder>("b");
        EXPECT_TRUE(Calls.empty());
    }
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
}

TEST_F(Fixture, AnErrorInOneUpdateIsLoggedAndTheFrameGoesOn)
{
    ScopedLogCapture log;
    auto& bad = Main.CreateObject("bad").AddComponent<Thrower>();
    Main.CreateObject("good").AddComponent<Recorder>("good");
    // A component whose update throws is not switched off: it fails again in the second frame,
    // which gives two log entries.
    World.StepFrames(2);
    EXPECT_EQ(log.Count("Exception in " + bad.TypeName() + ".Update: update failed", LogLevel::Error), 2u);
    EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "good.Update"), 2);
}

TEST_F(Fixture, ApplicationPauseReachesActiveComponents)
{
    Main.CreateObject("a").AddComponent<Recorder>("a");
    auto& off = Main.CreateObject("off");
    off.AddComponent<Recorder>("off");
    off.SetActive(false);
    // Drops the entries from waking both objects and from switching one off, so only pause calls
    // are compared.
    Calls.clear();
    World.SetApplicationPaused(true);
    // Repeating the current state is no change and must not be reported to components a second
    // time.
    World.SetApplicationPaused(true);
    World.SetApplicationPaused(false);
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.Pause(true)", "a.Pause(false)"}));
}

TEST_F(Fixture, FindsObjectsByPathAndComponentsInTheHierarchy)
{
    auto& root = Main.CreateObject("Root");
    auto& mid = Main.CreateObject("Mid", &root);
    auto& leaf = Main.CreateObject("Leaf", &mid);
    auto& rec = leaf.AddComponent<Recorder>("leaf");
    EXPECT_EQ(Main.Find("Root/Mid/Leaf"), &leaf);
    EXPECT_EQ(Main.Find("Root/Nope"), nullptr);
    EXPECT_EQ(root.GetComponentInChildren<Recorder>(), &rec);
    EXPECT_EQ(leaf.GetComponentInParent<Recorder>(), &rec);
    EXPECT_EQ(leaf.Path(), "Root/Mid/Leaf");
    // The leaf's own flag is still on, but its parent makes it inactive in the hierarchy. The
    // default search goes by that and finds nothing; passing true includes inactive objects.
    mid.SetActive(false);
    EXPECT_EQ(root.GetComponentInChildren<Recorder>(), nullptr);
    EXPECT_EQ(root.GetComponentInChildren<Recorder>(true), &rec);
}

TEST_F(Fixture, UnloadingASceneDestroysEverythingAtOnce)
{
    Scene& other = World.CreateScene("Other");
    auto& rec = other.CreateObject("a").AddComponent<Recorder>("a");
    Handle<Recorder> h = rec.HandleTo(&rec);
    Calls.clear();
    // No step follows: unlike Destroy, unloading does not wait for the end of the frame. The
    // references to the scene and its component dangle from here on, and only the handle may be
    // used.
    World.UnloadScene(other);
    EXPECT_EQ(Calls, (std::vector<std::string>{"a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(h.Exists());
    EXPECT_EQ(World.FindScene("Other"), nullptr);
}
} // namespace
