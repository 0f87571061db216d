/*
 * Checks the rotation convention, the conversion between Euler angles and quaternions, and how
 * poses combine through parents. Angles are in degrees and +Z is forward. The hierarchy test is
 * one sequence in which later steps build on the poses left by the earlier ones.
 */
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

using namespace Engine::Core;

namespace
{
// Compares component by component within 1e-4, since sines and cosines of right angles do not come
// out as exact zeros and ones.
void ExpectVec(const glm::vec3& a, const glm::vec3& b, const char* what)
{
    EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f)))
        << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z
        << ")";
}

TEST(Transform, EulerConventionYawTurnsRightPitchLooksDown)
{
    struct Case
    {
        glm::vec3 Euler;
        glm::vec3 Forward;
        const char* Name;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0, 0, 1}, "identity looks down +Z"},
        {{0, 90, 0}, {1, 0, 0}, "yaw 90 looks right"},
        {{0, -90, 0}, {-1, 0, 0}, "yaw -90 looks left"},
        {{0, 180, 0}, {0, 0, -1}, "yaw 180 looks back"},
        {{90, 0, 0}, {0, -1, 0}, "pitch 90 looks down"},
        {{-30, 0, 0}, {0, 0.5f, 0.8660254f}, "pitch -30 looks up"},
        {{0, 0, 45}, {0, 0, 1}, "roll keeps forward"},
    };
    World world;
    auto& t = world.CreateScene("S").CreateObject("o").Transform();
    for (const Case& c : cases)
    {
        // Sets all three angles, so nothing carries over from the previous case although the
        // transform is shared.
        t.SetLocalEulerAngles(c.Euler);
        ExpectVec(t.Forward(), c.Forward, c.Name);
    }
}

TEST(Transform, EulerAnglesRoundTrip)
{
    const std::vector<glm::vec3> angles = {{10, 20, 30}, {0, 350, 0}, {45, 90, 0}, {300, 120, 15}, {0, 0, 0}};
    for (const glm::vec3& e : angles)
    {
        glm::quat q = QuatFromEuler(e);
        glm::quat back = QuatFromEuler(EulerFromQuat(q));
        // A quaternion and its negative are the same rotation, hence the absolute value: a dot
        // product of 1 or -1 means equal.
        EXPECT_NEAR(std::abs(glm::dot(q, back)), 1.0f, 1e-4f) << e.x << " " << e.y << " " << e.z;
    }
    // Angles come back in positive form: -30 is read as 360 - 30 = 330.
    EXPECT_NEAR(EulerFromQuat(QuatFromEuler({0, -30, 0})).y, 330.0f, 1e-3f);
}

TEST(Transform, WorldPoseFollowsParentsAndSurvivesReparenting)
{
    World world;
    Scene& s = world.CreateScene("S");
    auto& parent = s.CreateObject("p");
    auto& child = s.CreateObject("c", &parent);
    parent.Transform().SetLocalPosition({1, 0, 0});
    parent.Transform().SetLocalEulerAngles({0, 90, 0});
    child.Transform().SetLocalPosition({0, 0, 2});
    // The parent's yaw of 90 turns the local offset (0, 0, 2) into (2, 0, 0), and the parent's
    // position (1, 0, 0) brings it to (3, 0, 0).
    ExpectVec(child.Transform().Position(), {3, 0, 0}, "child in front of a parent turned right");
    ExpectVec(child.Transform().Forward(), {1, 0, 0}, "child inherits the turn");

    child.Transform().SetParent(nullptr);
    ExpectVec(child.Transform().Position(), {3, 0, 0}, "world position stays");
    ExpectVec(child.Transform().Forward(), {1, 0, 0}, "world rotation stays");

    // With false the local values stay and the world pose changes. They are (3, 0, 0) here
    // because, without a parent, local and world were the same.
    child.Transform().SetParent(&parent.Transform(), false);
    ExpectVec(child.Transform().LocalPosition(), {3, 0, 0}, "local values kept when asked");

    // The child already hangs under the parent, so this would close a loop. The call leaves the
    // hierarchy as it was, and the parent stays a root.
    parent.Transform().SetParent(&child.Transform());
    EXPECT_EQ(parent.Transform().Parent(), nullptr) << "a cycle is refused";
}
} // namespace
