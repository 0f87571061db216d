/*
 * Tests gaze raycasting in three separate parts: placing the cursor along the ray, casting the ray
 * through physics, and caching which gazeable belongs to a collider. The view and the controller
 * take their input through getters that read a test's variables, so a test changes a variable and
 * then calls Update or Raycast again. The cache tests use a resolver that counts its searches,
 * which tells a remembered answer from a fresh one. Each test builds its own world, and the
 * placement and refusal tests build one per case, so no state carries over.
 */
#include "TestGazeables.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "interaction/Raycast.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Interaction::Raycast;
using Engine::Core::GameObject;
using Engine::Core::Handle;
using Engine::Physics::BoxCollider;
using Nardel::Utilities::Common::ReadOnlyProperty;

namespace
{

// T has to be named by the caller, as it cannot be deduced from a lambda. The getter runs when the
// property is read, so whatever it captures by reference must still exist then.
template <class T> std::shared_ptr<ReadOnlyProperty<T>> Input(std::function<T()> getter)
{
    return std::make_shared<ReadOnlyProperty<T>>(std::move(getter));
}

// An origin at the scene's centre looking down +Z and a cursor object below it.
struct CursorRig
{
    // The members below are initialised from one another in declaration order: world, scene,
    // origin, cursor.
    Engine::Core::World World;
    Engine::Core::Scene& Scene = World.CreateScene("rig");
    GameObject& Origin = Scene.CreateObject("Origin");
    GameObject& Cursor = Scene.CreateObject("Cursor", &Origin);
    float Distance = 0.0f;

    // The view's getter captures this rig, so the rig must outlive the view and stay in place.
    VrRaycastView MakeView(float maxDistance, bool keepAngularSize)
    {
        VrRaycastSettings settings;
        settings.RaycastOrigin = Origin.SelfHandle();
        settings.Cursor = Cursor.SelfHandle();
        settings.CursorMaxDistance = maxDistance;
        settings.KeepAngularSize = keepAngularSize;
        return VrRaycastView(settings, Input<float>([this] { return Distance; }));
    }
};

// ExpectedZ is local to the origin, and ExpectedScale is the cursor's x scale.
struct PlacementCase
{
    const char* Name;
    float HitDistance;
    bool KeepAngularSize;
    float ExpectedZ;
    float ExpectedScale;
};

} // namespace

// With a fixed size, a hit at 4 puts the centre at 4 - 0.2 / 2 = 3.9. With a constant angular size
// the scale is 0.2 * z / 10, so z = d - 0.01 * z, which gives z = d / 1.01: a hit at 5 rests at
// about 4.95 with a scale of about 0.099. A miss or a hit beyond 10 rests at exactly 10, without
// the half-scale offset.
TEST(VrRaycastView, PlacesTheCursorAlongTheGazeRay)
{
    // Cursor authored with x scale 0.2 (its size at the maximum distance 10).
    const std::vector<PlacementCase> cases = {
        {"miss reports 0", 0.0f, false, 10.0f, 0.2f},
        {"nearer than 0.005 counts as none", 0.004f, false, 10.0f, 0.2f},
        {"just at 0.005 is a hit", 0.005f, false, 0.005f - 0.1f, 0.2f},
        {"hit in range stands in front by half its scale", 4.0f, false, 3.9f, 0.2f},
        {"hit at the maximum", 10.0f, false, 9.9f, 0.2f},
        {"hit beyond the maximum rests at the maximum", 25.0f, false, 10.0f, 0.2f},
        {"constant angular size: miss keeps the authored scale", 0.0f, true, 10.0f, 0.2f},
        {"constant angular size: halfway is about half the size", 5.0f, true, 5.0f / 1.01f,
         0.2f * 0.5f / 1.01f},
        {"constant angular size: near hit", 1.0f, true, 1.0f / 1.01f, 0.2f * 0.1f / 1.01f},
        {"constant angular size: beyond the maximum", 30.0f, true, 10.0f, 0.2f},
    };
    for (const PlacementCase& c : cases)
    {
        // Update can change the cursor's scale, so each case starts from a fresh rig.
        CursorRig rig;
        // Set before the view is made, because the expected values take 0.2 as the authored size.
        rig.Cursor.Transform().SetLocalScale({0.2f, 0.2f, 0.2f});
        VrRaycastView view = rig.MakeView(10.0f, c.KeepAngularSize);
        // Set after the view is made; the getter picks it up during Update.
        rig.Distance = c.HitDistance;
        view.Update();
        const glm::vec3 p = rig.Cursor.Transform().LocalPosition();
        EXPECT_FLOAT_EQ(p.x, 0.0f) << c.Name;
        EXPECT_FLOAT_EQ(p.y, 0.0f) << c.Name;
        EXPECT_NEAR(p.z, c.ExpectedZ, 1e-5f) << c.Name;
        EXPECT_NEAR(rig.Cursor.Transform().LocalScale().x, c.ExpectedScale, 1e-6f) << c.Name;
    }
}

TEST(VrRaycastView, KeepsTheCursorsAngularSizeWhereverItRests)
{
    CursorRig rig;
    rig.Cursor.Transform().SetLocalScale({0.2f, 0.2f, 0.2f});
    // A tilted origin makes the check cover world-space placement along a ray that follows no
    // axis.
    rig.Origin.Transform().SetEulerAngles({10.0f, 30.0f, 0.0f});
    VrRaycastView view = rig.MakeView(10.0f, true);
    // Negative means not set yet. The first distance, 0, is a miss that rests at 10 and supplies
    // the reference angle of 2 * atan(0.1 / 10), about 0.02 radians.
    float expectedAngle = -1.0f;
    for (float d : {0.0f, 1.5f, 3.0f, 7.0f, 10.0f})
    {
        rig.Distance = d;
        view.Update();
        const glm::vec3 eye = rig.Origin.Transform().Position();
        const glm::vec3 centre = rig.Cursor.Transform().Position();
        const float size = rig.Cursor.Transform().LocalScale().x;
        // Half the size over the distance is the tangent of half the angle. For a hit at 1.5 the
        // centre is at about 1.485 and the size about 0.0297, so the ratio is again 0.01.
        const float angle = 2.0f * std::atan(0.5f * size / glm::length(centre - eye));
        if (expectedAngle < 0.0f)
            expectedAngle = angle;
        EXPECT_NEAR(angle, expectedAngle, 1e-5f) << "distance " << d;
        // The cursor lies on the gaze ray, in front of the surface.
        const glm::vec3 toCursor = glm::normalize(centre - eye);
        // The dot product of two unit vectors is 1 when they point the same way; a cursor behind
        // the eye would give -1.
        EXPECT_NEAR(glm::dot(toCursor, rig.Origin.Transform().Forward()), 1.0f, 1e-5f);
    }
}

TEST(VrRaycastView, RefusesACursorThatIsNotAChildOfTheOrigin)
{
    struct BadRig
    {
        const char* Name;
        bool CursorUnderOrigin;
        bool Grandchild;
    };
    for (const BadRig& c : {BadRig{"sibling", false, false}, BadRig{"grandchild", true, true}})
    {
        Engine::Core::World world;
        auto& scene = world.CreateScene("s");
        auto& origin = scene.CreateObject("Origin");
        GameObject* parent = c.CursorUnderOrigin ? &origin : nullptr;
        // The holder replaces the origin as parent, so the cursor is below the origin but not
        // directly, and that must be refused too.
        if (c.Grandchild)
            parent = &scene.CreateObject("Holder", &origin);
        auto& cursor = scene.CreateObject("Cursor", parent);
        VrRaycastSettings settings{origin.SelfHandle(), cursor.SelfHandle(), 10.0f, true};
        try
        {
            VrRaycastView view(settings, Input<float>([] { return 0.0f; }));
            // Reached only when the constructor did not throw. FAIL returns from the test, so
            // later cases are not run.
            FAIL() << c.Name << " was accepted";
        }
        catch (const Engine::Core::ArgumentException& e)
        {
            EXPECT_STREQ(e.what(), "Cursor needs to be child of Raycast Origin") << c.Name;
        }
    }
}

TEST(VrRaycastView, EnabledShowsAndHidesTheCursor)
{
    CursorRig rig;
    VrRaycastView view = rig.MakeView(10.0f, true);
    // Disabling acts on the cursor object's own active flag, which is what ActiveSelf reads.
    view.SetEnabled(false);
    EXPECT_FALSE(rig.Cursor.ActiveSelf());
    EXPECT_FALSE(view.Enabled());
    view.SetEnabled(true);
    EXPECT_TRUE(rig.Cursor.ActiveSelf());
}

TEST(RaycastController, KeepsTheLastHitAndClearsItOnAMiss)
{
    Engine::Core::World world;
    auto& physics = Engine::Physics::Physics::Install(world);
    auto& scene = world.CreateScene("s");
    auto& wall = scene.CreateObject("Wall");
    wall.Transform().SetPosition({0, 0, 5});
    auto& collider = wall.AddComponent<BoxCollider>();
    auto& far = scene.CreateObject("Far");
    far.Transform().SetPosition({0, 0, 50});
    far.AddComponent<BoxCollider>();

    // Holds the maximum distance and the layer mask. The far box at 50 is out of reach at 20, so
    // the wall is the one possible hit.
    auto settings = std::make_shared<RaycastControllerSettings>(RaycastControllerSettings{20.0f, -1});
    glm::vec3 direction{0, 0, 1};
    RaycastController controller(physics, settings,
                                 Input<Engine::Physics::Ray>(
                                     [&] {
                                         // Reads direction by reference, so assigning a new value
                                         // turns the next ray.
                                         return Engine::Physics::Ray{{0, 0, 0}, direction};
                                     }));

    EXPECT_TRUE(controller.Raycast());
    EXPECT_EQ(controller.HitCollider().Get(), &collider);
    // The wall is centred at 5 and its default box reaches half a unit towards the origin, hence
    // 4.5.
    EXPECT_NEAR(controller.Hit().Distance, 4.5f, 1e-5f);

    direction = {0, 1, 0};
    EXPECT_FALSE(controller.Raycast());
    EXPECT_FALSE(controller.HitCollider());
    // A miss resets the distance to 0, the same value that VrRaycastView treats as no hit.
    EXPECT_EQ(controller.Hit().Distance, 0.0f);

    // The settings are shared: a shorter ray now misses the wall.
    direction = {0, 0, 1};
    // Shorter than the 4.5 to the wall's near face.
    settings->MaxDistance = 4.0f;
    EXPECT_FALSE(controller.Raycast());
    // Now both boxes are within range, so the miss below has to come from the mask.
    settings->MaxDistance = 100.0f;
    wall.SetLayer(3);
    // Selects layer 2 alone, while the wall has just moved to layer 3.
    settings->LayerMask = 1 << 2;
    EXPECT_FALSE(controller.Raycast()) << "the layer mask leaves out both walls";
}

namespace
{

// Searches the given object alone, not its parents or children, and counts each search.
class CountingResolver : public Nardel::Utilities::Common::IComponentResolver
{
public:
    // Mutable because Find is const.
    mutable int Lookups = 0;

protected:
    Engine::Core::Component* Find(const GameObject& object, const Matcher& matches) const override
    {
        ++Lookups;
        // Returns the first match in component order. Components marked destroyed are skipped
        // although they may still be in the list.
        for (const auto& c : object.Components())
            if (!c->IsDestroyed() && matches(*c))
                return c.get();
        return nullptr;
    }
};

struct CacheRig
{
    Engine::Core::World World;
    Engine::Core::Scene& Scene = World.CreateScene("s");
    CountingResolver Resolver;
    // Built from Resolver, so it must be declared after it.
    ObjectCache<BoxCollider, Interaction::IGazeable> Cache{Resolver};

    BoxCollider& Collider(const char* name) { return Scene.CreateObject(name).AddComponent<BoxCollider>(); }
    static Handle<BoxCollider> H(BoxCollider& c) { return c.HandleTo(&c); }
};

} // namespace

TEST(ObjectCache, ResolvesEachColliderOnce)
{
    CacheRig rig;
    BoxCollider& collider = rig.Collider("Button");
    auto& gazeable = collider.Object().AddComponent<InteractionTests::LookTarget>();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.Cache.TryGetGazedObject(CacheRig::H(collider)).Get(), &gazeable);
    // Three queries but one search: the second and third came from the cache.
    EXPECT_EQ(rig.Resolver.Lookups, 1);
    EXPECT_FALSE(rig.Cache.TryGetGazedObject({}));
    // The empty handle in the query above added no entry.
    EXPECT_EQ(rig.Cache.Count(), 1u);
}

TEST(ObjectCache, AColliderWithoutGazeableStaysNoneEvenWhenOneIsAddedLater)
{
    CacheRig rig;
    BoxCollider& collider = rig.Collider("Wall");
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(CacheRig::H(collider)));
    collider.Object().AddComponent<InteractionTests::LookTarget>();
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(CacheRig::H(collider)));
    // A search that finds nothing is remembered as well, so the later gazeable is never looked
    // for.
    EXPECT_EQ(rig.Resolver.Lookups, 1);
}

TEST(ObjectCache, ADestroyedGazeableFoundInTheCacheStaysNone)
{
    CacheRig rig;
    BoxCollider& collider = rig.Collider("Button");
    auto& gazeable = collider.Object().AddComponent<InteractionTests::ClickTarget>();
    // Fills the cache while the gazeable is alive; the checks below depend on that entry.
    ASSERT_TRUE(rig.Cache.TryGetGazedObject(CacheRig::H(collider)));

    // Marked for destruction: still in memory until the frame ends, but no longer there.
    Engine::Core::Scene::Destroy(gazeable);
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(CacheRig::H(collider)));
    rig.World.Step();
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(CacheRig::H(collider)));

    // A new gazeable on the same collider is not picked up: the entry is settled.
    collider.Object().AddComponent<InteractionTests::ClickTarget>();
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(CacheRig::H(collider)));
    // None of the three queries after the destruction searched again.
    EXPECT_EQ(rig.Resolver.Lookups, 1);
}

TEST(ObjectCache, ADestroyedColliderGivesNone)
{
    CacheRig rig;
    BoxCollider& collider = rig.Collider("Button");
    collider.Object().AddComponent<InteractionTests::LookTarget>();
    // Taken while the collider is alive, since the reference must not be used once the step has
    // removed the object.
    Handle<BoxCollider> handle = CacheRig::H(collider);
    ASSERT_TRUE(rig.Cache.TryGetGazedObject(handle));
    Engine::Core::Scene::Destroy(collider.Object());
    // Checked both before and after the frame ends, as the object is first marked and then
    // removed.
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(handle));
    rig.World.Step();
    EXPECT_FALSE(rig.Cache.TryGetGazedObject(handle));
}
