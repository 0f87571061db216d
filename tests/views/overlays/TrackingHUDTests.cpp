/*
 * Checks that TrackingHUD turns towards a tracked object only about the vertical axis, starting
 * once the view is far enough off and stopping once it is nearly in front. TrackingRig uses a
 * plain marker component as the tracked object, so its transform alone sets the view direction,
 * while the last test uses a real camera with a fixed head pose. Tests change the look direction
 * first and then step the world, because the angle and speed are read after a frame has run.
 */
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/render/Components.h"
#include "engine/render/HeadPose.h"
#include "engine/render/View.h"
#include "views/overlays/OverlayComponents.h"
#include "views/overlays/TrackingHUD.h"

#include <gtest/gtest.h>

using Views::TrackingHUD;

namespace
{

// An empty component that gives the HUD something to refer to on the Camera object without
// bringing in head tracking.
class CameraMark : public Engine::Core::Component
{
};

void SetField(Engine::Core::Component& c, const std::string& name, const Engine::Core::Value& value)
{
    const Engine::Core::FieldInfo* field = c.Type()->FindField(name);
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but
    // carries on with the field unset.
    ASSERT_NE(field, nullptr) << name;
    field->Set(c, value);
}

struct TrackingRig
{
    explicit TrackingRig(float normalSpeed = 0.001f, bool animate = false)
    {
        Views::RegisterOverlayComponents(Engine::Core::ComponentRegistry::Instance());
        // The fields are set while the batch is still open, before any frame runs.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        Camera = &Scene.CreateObject("Camera");
        auto& mark = Camera->AddComponent<CameraMark>();
        Tracking = &Scene.CreateObject("HUD").AddComponent<TrackingHUD>();
        SetField(*Tracking, "_trackedObject", Engine::Core::Value(mark.SelfHandle()));
        SetField(*Tracking, "_normalTrackingSpeed", normalSpeed);
        SetField(*Tracking, "_animate", animate);
    }
    // Yaw comes first here because most tests change only that; the transform takes pitch, yaw,
    // roll.
    void Look(float yaw, float pitch = 0.0f, float roll = 0.0f)
    {
        Camera->Transform().SetEulerAngles({pitch, yaw, roll});
    }

    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Engine::Core::Scene& Scene = World.CreateScene("Main");
    Engine::Core::GameObject* Camera = nullptr;
    TrackingHUD* Tracking = nullptr;
};

} // namespace

TEST(TrackingHUD, SpeedFollowsTheThresholdInForce)
{
    constexpr float Normal = 0.001f, Slow = 0.000001f;
    struct Case
    {
        // Passed to PauseTracking, where true selects a threshold of 90 degrees and false one of
        // 30. A yaw of 40 is therefore past the limit without a question but within it during one.
        bool Question;
        bool Animate;
        float Yaw;
        float Speed;
        const char* What;
    } cases[] = {
        {false, false, 40.0f, Normal, "past the normal threshold"},
        {false, false, 20.0f, Slow, "within the normal threshold: the speed stays"},
        {true, false, 40.0f, Slow, "a question widens the threshold"},
        {true, false, 89.0f, Slow, "still within the question threshold"},
        {true, false, 100.0f, Normal, "past the question threshold"},
        {false, true, 40.0f, Slow, "animated: crossing changes nothing"},
    };
    for (const Case& c : cases)
    {
        TrackingRig r(Normal, c.Animate);
        // With both objects facing ahead, this first frame settles the speed at slow, so a later
        // Normal can only come from the turn.
        r.World.Step();
        EXPECT_FLOAT_EQ(r.Tracking->TrackingSpeed(), Slow) << "in front: slow";
        r.Tracking->PauseTracking(c.Question);
        EXPECT_FLOAT_EQ(r.Tracking->CurrentAngleThreshold(), c.Question ? 90.0f : 30.0f);
        r.Look(c.Yaw);
        r.World.Step();
        // Even the normal speed is so small here that one frame hardly moves the HUD, so the
        // measured angle is still the full yaw.
        EXPECT_NEAR(r.Tracking->Angle(), c.Yaw, 0.05f) << c.What;
        EXPECT_FLOAT_EQ(r.Tracking->TrackingSpeed(), c.Speed) << c.What;
    }
}

TEST(TrackingHUD, KeepsFollowingUntilNearlyInFrontAndNeverTilts)
{
    // A fast speed so that the following shows within a few frames.
    TrackingRig r(/*normalSpeed*/ 6.0f);
    r.World.Step();
    // The yaw of 60 is past the 30 degree threshold and starts the following. The pitch of 35 must
    // leave no trace in the HUD's rotation.
    r.Look(60.0f, 35.0f);
    // No angle between two directions exceeds 180, so the first comparison always passes.
    float lastAngle = 180.0f;
    for (int frame = 0; frame < 240; ++frame)
    {
        r.World.Step();
        const glm::vec3 euler = r.Tracking->Transform().EulerAngles();
        // Euler angles may come back as 359.999 instead of -0.001. Taking the shorter way to 0 or
        // 360 treats both as level.
        const auto level = [](float a) { return std::min(std::abs(a), std::abs(360.0f - a)); };
        ASSERT_LT(level(euler.x), 1e-3f) << "no pitch at frame " << frame;
        ASSERT_LT(level(euler.z), 1e-3f) << "no roll at frame " << frame;
        EXPECT_LE(r.Tracking->Angle(), lastAngle + 1e-3f) << "turning towards the view";
        lastAngle = r.Tracking->Angle();
        // The speed falls from 6 to the slow value once the angle is under the lower threshold,
        // and that ends the loop. The 240 frames, 4 s, are only an upper limit.
        if (r.Tracking->TrackingSpeed() < 1.0f)
            break;
    }
    // The two limits differ on purpose in effect: following starts past 30 degrees but goes on
    // until under 5, so it does not stop right at the edge where it began.
    EXPECT_LT(r.Tracking->Angle(), 5.0f) << "followed until within the lower threshold";
    EXPECT_FLOAT_EQ(r.Tracking->TrackingSpeed(), 0.000001f);
    EXPECT_NEAR(r.Tracking->Transform().EulerAngles().y, 60.0f, 5.0f);
    const glm::vec3 forward = r.Tracking->TrackedObjectForward();
    EXPECT_FLOAT_EQ(forward.y, 0.0f) << "the view direction is flattened";

    // A head tilted and rolled at once: the HUD still only turns about the vertical axis.
    r.Look(-70.0f, -40.0f, 25.0f);
    for (int frame = 0; frame < 60; ++frame)
    {
        r.World.Step();
        const glm::vec3 euler = r.Tracking->Transform().EulerAngles();
        ASSERT_LT(std::min(euler.x, 360.0f - euler.x), 1e-3f) << "frame " << frame;
        ASSERT_LT(std::min(euler.z, 360.0f - euler.z), 1e-3f) << "frame " << frame;
    }
    EXPECT_GT(r.Tracking->Angle(), 0.0f);
    EXPECT_LT(r.Tracking->Angle(), 20.0f) << "it has turned most of the way";
}

TEST(TrackingHUD, PausedGameHoldsTheHudStill)
{
    TrackingRig r(6.0f);
    r.World.Step();
    r.Look(80.0f);
    // Frames still run at a time scale of 0, but they carry no game time. At 80 degrees off, the
    // HUD would otherwise turn quickly at this speed.
    r.World.Clock().SetTimeScale(0.0f);
    r.World.StepFrames(30);
    EXPECT_NEAR(r.Tracking->Transform().EulerAngles().y, 0.0f, 1e-3f)
        << "it follows with the game's frame time";
}

// On the player's camera the HUD follows where the head looks, not the rig the head sits on.
TEST(TrackingHUD, OnACameraItFollowsTheHeadPose)
{
    Engine::Core::World world{Engine::Core::ClockMode::FixedStep, 1.0f / 60.0f};
    Engine::Render::HeadTracking& tracking = Engine::Render::InstallViewServices(world);
    auto head = std::make_unique<Engine::Render::FixedHeadPose>();
    // The raw pointer is taken before ownership moves to the tracking service, so the test can go
    // on changing the pose.
    Engine::Render::FixedHeadPose* pose = head.get();
    tracking.SetProvider(std::move(head));
    Views::RegisterOverlayComponents(Engine::Core::ComponentRegistry::Instance());
    Engine::Core::Scene& scene = world.CreateScene("Main");
    TrackingHUD* hud = nullptr;
    Engine::Core::GameObject* rig = nullptr;
    {
        // The inner scope closes the batch before the first step.
        Engine::Core::Scene::AwakeBatch batch(scene);
        rig = &scene.CreateObject("Player");
        auto& camera = rig->AddComponent<Engine::Render::Camera>();
        hud = &scene.CreateObject("HUD").AddComponent<TrackingHUD>();
        SetField(*hud, "_trackedObject", Engine::Core::Value(camera.SelfHandle()));
        SetField(*hud, "_normalTrackingSpeed", 6.0f);
    }
    world.Step();
    struct Case
    {
        float RigYaw, HeadYaw;
    };
    // The sums are 70 and -50 degrees. A HUD that followed the rig alone would end 70 or 80
    // degrees away, far outside the 5 allowed.
    for (const Case& c : {Case{0.0f, 70.0f}, Case{30.0f, -80.0f}})
    {
        rig->Transform().SetEulerAngles({0.0f, c.RigYaw, 0.0f});
        pose->SetPose({c.HeadYaw, 20.0f, 0.0f});
        world.StepFrames(240);
        const float want = c.RigYaw + c.HeadYaw;
        float yaw = hud->Transform().EulerAngles().y;
        // The remainder brings the difference into -180 to 180, so a yaw of 310 counts as equal to
        // a wanted -50.
        const float off = std::abs(std::remainder(yaw - want, 360.0f));
        EXPECT_LT(off, 5.0f) << "rig " << c.RigYaw << ", head " << c.HeadYaw << ": the HUD is at " << yaw;
    }
}
