/*
 * Tests ray queries against box colliders and the filling of collider fields from authored data. A
 * Rig builds a small world with the physics service installed, and boxes are placed along a known
 * axis so that the expected distance can be worked out by hand. The table of ray cases runs each
 * entry in a Rig of its own through RunCase, while the fixture tests inherit a Rig and use its
 * members directly. Colliders are looked for in the whole world, so a query depends on everything
 * that has been placed in it before.
 */
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
using namespace Engine;
using Physics::BoxCollider;
using Physics::RaycastHit;

// A world with a physics service and helpers to place boxes.
struct Rig
{
    // Must stay the first member: scene and physics are references initialised from it, and
    // members are initialised in the order of declaration.
    Core::World world{Core::ClockMode::FixedStep, 0.1f};
    Core::Scene& scene = world.CreateScene("Main");
    Physics::Physics& physics = Physics::Physics::Install(world);

    // Boxes default to a unit cube, so the faces lie 0.5 from the centre: at z = 5 the near one is
    // at 4.5. The position is local, so a parent's scale applies to it too.
    BoxCollider& Box(const std::string& name, glm::vec3 position, glm::vec3 size = glm::vec3(1.0f),
                     Core::GameObject* parent = nullptr)
    {
        Core::GameObject& go = scene.CreateObject(name, parent);
        go.Transform().SetLocalPosition(position);
        BoxCollider& box = go.AddComponent<BoxCollider>();
        box.SetSize(size);
        return box;
    }
};

// GoogleTest builds a new fixture for each test, so boxes from one test never stand in the way of
// another.
class PhysicsTest : public ::testing::Test, public Rig
{
};

struct RayCase
{
    std::string Name;
    // Fills the empty world before the ray is cast. Anything it creates belongs to the rig passed
    // in, so it needs no cleaning up.
    std::function<void(Rig&)> Setup;
    glm::vec3 Origin;
    glm::vec3 Direction;
    float MaxDistance;
    std::uint32_t Mask;
    std::string ExpectedObject; // empty: no hit
    // This and the normal are compared only when a hit is expected.
    float ExpectedDistance;
    glm::vec3 ExpectedNormal;
};

// A miss must return false and also reset the record; a hit must agree in object, distance, normal
// and point.
void RunCase(const RayCase& c)
{
    SCOPED_TRACE(c.Name);
    Rig rig;
    Physics::Physics& physics = rig.physics;
    {
        c.Setup(rig);
        RaycastHit hit;
        hit.Distance = 99.0f; // a stale record must be cleared by a miss
        const bool found = physics.Raycast(c.Origin, c.Direction, c.MaxDistance, c.Mask, hit);
        if (c.ExpectedObject.empty())
        {
            EXPECT_FALSE(found);
            EXPECT_EQ(hit.Distance, 0.0f);
            EXPECT_EQ(hit.GetCollider(), nullptr);
            // Without a hit there is no object, normal or point to compare.
            return;
        }
        ASSERT_TRUE(found);
        // The name is read through this pointer next, so a null has to end the case here.
        ASSERT_NE(hit.Object(), nullptr);
        EXPECT_EQ(hit.Object()->Name(), c.ExpectedObject);
        EXPECT_NEAR(hit.Distance, c.ExpectedDistance, 1e-4f);
        EXPECT_NEAR(hit.Normal.x, c.ExpectedNormal.x, 1e-4f);
        EXPECT_NEAR(hit.Normal.y, c.ExpectedNormal.y, 1e-4f);
        EXPECT_NEAR(hit.Normal.z, c.ExpectedNormal.z, 1e-4f);
        // Distance is in world units whatever the length of the direction, so the point is found
        // along the normalised direction.
        const glm::vec3 expectedPoint = c.Origin + glm::normalize(c.Direction) * c.ExpectedDistance;
        EXPECT_NEAR(glm::length(hit.Point - expectedPoint), 0.0f, 1e-4f);
    }
};

TEST(Raycast, FindsTheNearestEnabledColliderInTheMask)
{
    const float inf = Physics::Infinity;
    const std::uint32_t all = Physics::AllLayers;
    // sin 45° = cos 45° = about 0.7071, for the rotated box below.
    const float diag = std::sqrt(0.5f);
    std::vector<RayCase> cases{
        {"straight hit on the near face",
         [](Rig& t) {
             t.Box("A", {0, 0, 5});
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "A",
         4.5f,
         {0, 0, -1}},
        {"direction need not be unit",
         [](Rig& t) {
             // With a direction of length 7 the distance is still 4.5, not 4.5 / 7.
             t.Box("A", {0, 0, 5});
         },
         {0, 0, 0},
         {0, 0, 7},
         inf,
         all,
         "A",
         4.5f,
         {0, 0, -1}},
        {"side face from the left",
         [](Rig& t) {
             // A size of 2 puts the left face at x = 5 - 1 = 4, with its normal pointing back at
             // the origin.
             t.Box("A", {5, 0, 0}, {2, 2, 2});
         },
         {0, 0, 0},
         {1, 0, 0},
         inf,
         all,
         "A",
         4.0f,
         {-1, 0, 0}},
        {"miss beside the box",
         [](Rig& t) {
             t.Box("A", {0, 0, 5});
         },
         {0, 0, 0},
         {1, 0, 0},
         inf,
         all,
         "",
         0,
         {}},
        {"box behind the origin",
         [](Rig& t) {
             t.Box("A", {0, 0, -5});
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "",
         0,
         {}},
        {"beyond the max distance",
         [](Rig& t) {
             // The near face is at 4.5, just past the limit of 4.4. The next case sets the limit
             // to 4.5 and must hit, so the limit itself is included.
             t.Box("A", {0, 0, 5});
         },
         {0, 0, 0},
         {0, 0, 1},
         4.4f,
         all,
         "",
         0,
         {}},
        {"exactly at the max distance",
         [](Rig& t) {
             t.Box("A", {0, 0, 5});
         },
         {0, 0, 0},
         {0, 0, 1},
         4.5f,
         all,
         "A",
         4.5f,
         {0, 0, -1}},
        {"layer masked out",
         [](Rig& t) {
             // The mask has every bit but 3 set, so only the layer can be the reason for the miss.
             t.Box("A", {0, 0, 5}).Object().SetLayer(3);
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         ~(1u << 3),
         "",
         0,
         {}},
        {"layer in the mask",
         [](Rig& t) {
             t.Box("A", {0, 0, 5}).Object().SetLayer(3);
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         1u << 3,
         "A",
         4.5f,
         {0, 0, -1}},
        {"masked layer passes to the one behind",
         [](Rig& t)
         {
             // The masked box must not block the ray either. The far one keeps the default layer
             // 0, which bit 0 selects, and is hit at 6 - 0.5 = 5.5.
             t.Box("Near", {0, 0, 3}).Object().SetLayer(5);
             t.Box("Far", {0, 0, 6});
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         1u << 0,
         "Far",
         5.5f,
         {0, 0, -1}},
        {"layer outside 0..31 is never tested",
         [](Rig& t) {
             // The mask has 32 bits, so no bit stands for layer 40, and shifting a 32-bit value by
             // 40 is undefined in C++. Even the mask of all layers leaves it out.
             t.Box("A", {0, 0, 5}).Object().SetLayer(40);
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "",
         0,
         {}},
        {"disabled collider",
         [](Rig& t) {
             t.Box("A", {0, 0, 5}).SetEnabled(false);
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "",
         0,
         {}},
        {"inactive parent",
         [](Rig& t)
         {
             Core::GameObject& parent = t.scene.CreateObject("Parent");
             t.Box("A", {0, 0, 5}, glm::vec3(1), &parent);
             // The box itself stays active and enabled; being under an inactive parent is enough
             // to hide it.
             parent.SetActive(false);
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "",
         0,
         {}},
        {"collider marked for destruction",
         [](Rig& t) {
             // No frame is stepped, so the collider still exists; the mark alone takes it out of
             // queries.
             Core::Scene::Destroy(t.Box("A", {0, 0, 5}));
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "",
         0,
         {}},
        {"nearest of two, the nearer made last",
         [](Rig& t)
         {
             // Made in this order so that taking the first box found, or the last distance, gives
             // a wrong answer.
             t.Box("Far", {0, 0, 8});
             t.Box("Near", {0, 0, 3});
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "Near",
         2.5f,
         {0, 0, -1}},
        {"rotated and scaled box",
         [](Rig& t)
         {
             // Scaling gives half sizes of 1 in x and 0.5 in z. Turned by 45°, the front face is
             // met 0.5 / 0.7071 = 0.7071 before the centre, at 9.2929. The side face's plane would
             // be crossed earlier, at 1.4142 before it, but outside the box. The normal is the
             // box's -z turned with it.
             BoxCollider& box = t.Box("A", {0, 0, 10});
             box.Transform().SetLocalEulerAngles({0, 45, 0});
             box.Transform().SetLocalScale({2, 1, 1});
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "A",
         10.0f - diag,
         {-diag, 0, -diag}},
        {"scaled by the parent, centre offset",
         [](Rig& t)
         {
             Core::GameObject& parent = t.scene.CreateObject("Parent");
             parent.Transform().SetLocalScale(glm::vec3(2.0f));
             BoxCollider& box = t.Box("A", {0, 0, 5}, glm::vec3(1), &parent); // world centre z = 10
             // The offset is scaled by the parent as well, 1 * 2, and so is the half size, 0.5 * 2
             // = 1, which puts the near face at 12 - 1 = 11.
             box.SetCenter({0, 0, 1});                                        // world centre z = 12
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "A",
         11.0f,
         {0, 0, -1}},
        {"origin inside a box: it only leaves that box",
         [](Rig& t)
         {
             // The box reaches from -2 to 2, so the ray crosses its far face at z = 2. That
             // crossing does not count as a hit.
             t.Box("Around", {0, 0, 0}, glm::vec3(4));
             t.Box("Ahead", {0, 0, 6});
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "Ahead",
         5.5f,
         {0, 0, -1}},
        {"zero-scale box cannot be hit",
         [](Rig& t) {
             // Scaled to nothing in all axes, the box has no face left to hit, unlike the flat one
             // below, which loses only its depth.
             t.Box("A", {0, 0, 5}).Transform().SetLocalScale(glm::vec3(0.0f));
         },
         {0, 0, 0},
         {0, 0, 1},
         inf,
         all,
         "",
         0,
         {}},
        {"flat box (button) hit from the front",
         [](Rig& t) {
             // With no depth, front and back face both lie at z = 5. The ray at x = 0.5, y = 0.2
             // is inside the half sizes of 1 and 0.5.
             t.Box("A", {0, 0, 5}, {2, 1, 0});
         },
         {0.5f, 0.2f, 0},
         {0, 0, 1},
         inf,
         all,
         "A",
         5.0f,
         {0, 0, -1}},
    };
    for (const RayCase& c : cases)
        RunCase(c);
}

// The box stands on the +z axis, where most of these rays would meet it if the bad value were
// ignored. Comparisons with NaN are false, so a plain range check does not necessarily reject it.
TEST_F(PhysicsTest, BadRayInputHitsNothing)
{
    Box("A", {0, 0, 5});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::string Name;
        glm::vec3 Origin, Direction;
        float MaxDistance;
    };
    for (const Case& c : std::vector<Case>{
             {"zero direction", {0, 0, 0}, {0, 0, 0}, 10},
             {"NaN direction", {0, 0, 0}, {nan, 0, 1}, 10},
             {"NaN origin", {nan, 0, 0}, {0, 0, 1}, 10},
             {"infinite origin", {0, 0, -Physics::Infinity}, {0, 0, 1}, Physics::Infinity},
             {"negative max distance", {0, 0, 0}, {0, 0, 1}, -1},
             {"NaN max distance", {0, 0, 0}, {0, 0, 1}, nan},
         })
    {
        SCOPED_TRACE(c.Name);
        RaycastHit hit;
        EXPECT_FALSE(physics.Raycast(c.Origin, c.Direction, c.MaxDistance, Physics::AllLayers, hit));
        // The list query has to turn down the same input as the single one.
        EXPECT_TRUE(physics.RaycastAll(c.Origin, c.Direction, c.MaxDistance, Physics::AllLayers).empty());
    }
}

TEST_F(PhysicsTest, RaycastAllListsEveryHitNearestFirst)
{
    // Created out of order, so the sorted result cannot come from the order of creation. One box
    // on a masked layer and one beside the ray must be left out, which leaves three of five.
    Box("C", {0, 0, 9});
    Box("A", {0, 0, 3});
    Box("Masked", {0, 0, 5}).Object().SetLayer(2);
    Box("B", {0, 0, 6});
    Box("Aside", {5, 0, 6});
    auto hits = physics.RaycastAll({0, 0, 0}, {0, 0, 1}, Physics::Infinity, ~(1u << 2));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].Object()->Name(), "A");
    EXPECT_EQ(hits[1].Object()->Name(), "B");
    EXPECT_EQ(hits[2].Object()->Name(), "C");
    EXPECT_FLOAT_EQ(hits[1].Distance, 5.5f);
}

TEST_F(PhysicsTest, HitColliderHandleGoesEmptyWhenTheColliderIsDestroyed)
{
    BoxCollider& box = Box("A", {0, 0, 5});
    RaycastHit hit;
    ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, 100, Physics::AllLayers, hit));
    EXPECT_EQ(hit.GetCollider(), &box);
    Core::Scene::Destroy(box.Object());
    // After this step the reference box refers to a destroyed component and must not be used; only
    // the handle in the hit can tell that it is gone.
    world.Step(); // destruction happens at the end of the frame
    EXPECT_FALSE(hit.Collider.Exists());
    EXPECT_EQ(hit.Object(), nullptr);
    EXPECT_FALSE(physics.Raycast({0, 0, 0}, {0, 0, 1}, 100, Physics::AllLayers, hit));
}

// Queries cover the world, not one scene: the rig's own scene stays empty and the only box is in
// the second.
TEST_F(PhysicsTest, SeesCollidersInEveryScene)
{
    Core::Scene& other = world.CreateScene("Other");
    Core::GameObject& go = other.CreateObject("Far");
    go.Transform().SetLocalPosition({0, 0, 4});
    go.AddComponent<BoxCollider>();
    RaycastHit hit;
    ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, 100, Physics::AllLayers, hit));
    EXPECT_EQ(hit.Object()->Name(), "Far");
}

TEST(PhysicsRegistry, BoxColliderFieldsComeFromAuthoredLists)
{
    // The process-wide registry, so the registration remains for whatever runs later in this
    // process.
    Core::ComponentRegistry& registry = Core::ComponentRegistry::Instance();
    Physics::RegisterPhysicsComponents(registry);
    const Core::TypeInfo* info = registry.Find("BoxCollider");
    ASSERT_NE(info, nullptr);
    Core::World world;
    Core::GameObject& go = world.CreateScene("S").CreateObject("Button");
    // The cast holds because this type info was found under the name BoxCollider and creates that
    // type.
    auto& box = static_cast<BoxCollider&>(info->Create(go));
    // Whole and fractional numbers may be mixed in the list; each is converted to float.
    info->FindField("size")->Set(
        box, Core::Value(Core::ValueList{Core::Value(2), Core::Value(1.5f), Core::Value(1)}));
    EXPECT_EQ(box.Size(), glm::vec3(2, 1.5f, 1));
    // A list of the wrong length and an element of the wrong type raise different exceptions.
    EXPECT_THROW(info->FindField("center")->Set(box, Core::Value(Core::ValueList{Core::Value(1)})),
                 Core::ArgumentException);
    EXPECT_THROW(info->FindField("center")->Set(
                     box, Core::Value(Core::ValueList{Core::Value(1), Core::Value("x"), Core::Value(2)})),
                 Core::InvalidCastException);
    // Neither failed call may leave a part behind: the second list began with a valid 1, which
    // would show up in x if elements were stored one by one.
    EXPECT_EQ(box.Center(), glm::vec3(0.0f));
}

} // namespace
