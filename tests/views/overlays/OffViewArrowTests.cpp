#include "OverlayRig.h"

#include "engine/core/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "views/overlays/OffViewArrow.h"

#include <cmath>

using OverlayTests::OverlayWorld;
using OverlayTests::SetField;
using Views::OffViewArrow;

namespace
{

Engine::Core::Value Ref(Engine::Core::Component& c)
{
    return Engine::Core::Value(c.SelfHandle());
}

// A view turning at the origin with an arrow on a canvas in front of it, and a question
// panel 3 m ahead at yaw 0 that opens when its answer image shows.
struct ArrowRig : OverlayWorld
{
    ArrowRig()
    {
        Engine::Core::Scene::AwakeBatch batch(Scene);
        View = &Scene.CreateObject("View");
        auto& canvas = Scene.CreateObject("Canvas", View);
        canvas.Transform().SetLocalPosition({0.0f, 0.0f, 2.0f});
        canvas.Transform().SetLocalScale(glm::vec3(0.002f));
        auto& arrowObject = Scene.CreateObject("Arrow", &canvas);
        ArrowRect = &arrowObject.AddComponent<Engine::Ui::RectTransform>();
        Arrow = &arrowObject.AddComponent<Engine::Ui::Image>();
        auto& panel = Scene.CreateObject("Panel");
        panel.Transform().SetPosition({0.0f, 0.0f, 3.0f});
        Answer = &panel.AddComponent<Engine::Ui::Image>();
        Answer->SetAlpha(0.0f);
        auto& viewAnchor = View->AddComponent<Engine::Ui::RectTransform>();
        Component = &canvas.AddComponent<OffViewArrow>();
        SetField(*Component, "_target", Ref(*Answer));
        SetField(*Component, "_view", Ref(viewAnchor));
        SetField(*Component, "_openWhen", Engine::Core::ValueList{Ref(*Answer)});
        SetField(*Component, "_arrow", Ref(*Arrow));
        SetField(*Component, "_edgeRadius", 300.0f);
        SetField(*Component, "_inViewAngle", 25.0f);
    }
    void Look(float yaw, float pitch = 0.0f)
    {
        View->Transform().SetLocalEulerAngles({pitch, yaw, 0.0f});
        World.Step();
    }
    void Open(bool open)
    {
        Answer->SetAlpha(open ? 1.0f : 0.0f);
        World.Step();
    }
    bool Shown() const { return Component->Showing() && Arrow->Alpha() > 0.5f; }

    Engine::Core::GameObject* View = nullptr;
    Engine::Ui::RectTransform* ArrowRect = nullptr;
    Engine::Ui::Image* Arrow = nullptr;
    Engine::Ui::Image* Answer = nullptr;
    OffViewArrow* Component = nullptr;
};

} // namespace

TEST(OffViewArrow, PointsTheWayToAQuestionThatOpensOutsideTheViewUntilItIsInView)
{
    // Where the view looks when the question opens, and the way the arrow must point on the
    // view plane (x right, y up): the panel is ahead at yaw 0.
    struct Case
    {
        float Yaw, Pitch;
        float WantX, WantY;
        const char* What;
    };
    for (const Case& c : {Case{90.0f, 0.0f, -1.0f, 0.0f, "turned right: points left"},
                          Case{-90.0f, 0.0f, 1.0f, 0.0f, "turned left: points right"},
                          Case{0.0f, -60.0f, 0.0f, -1.0f, "looking up: points down"},
                          Case{180.0f, 0.0f, 1.0f, 0.0f, "straight behind: points to a turn"}})
    {
        ArrowRig rig;
        rig.Look(c.Yaw, c.Pitch);
        EXPECT_FALSE(rig.Shown()) << c.What << ": nothing is open yet";
        rig.Open(true);
        ASSERT_TRUE(rig.Shown()) << c.What;
        EXPECT_NEAR(rig.Component->Direction().x, c.WantX, 0.05f) << c.What;
        EXPECT_NEAR(rig.Component->Direction().y, c.WantY, 0.05f) << c.What;
        // On the edge circle, turned to point where it leads.
        const glm::vec2 at = rig.ArrowRect->AnchoredPosition();
        EXPECT_NEAR(at.x, c.WantX * 300.0f, 15.0f) << c.What;
        EXPECT_NEAR(at.y, c.WantY * 300.0f, 15.0f) << c.What;
        const glm::vec3 pointing = rig.Arrow->Transform().LocalRotation() * glm::vec3(1, 0, 0);
        EXPECT_NEAR(pointing.x, c.WantX, 0.05f) << c.What;
        EXPECT_NEAR(pointing.y, c.WantY, 0.05f) << c.What;

        // Turning towards it: still out of view at 40 degrees off, gone once within 25.
        rig.Look(c.Yaw > 0 ? 40.0f : -40.0f, 0.0f);
        EXPECT_TRUE(rig.Shown()) << c.What;
        rig.Look(10.0f, 5.0f);
        EXPECT_FALSE(rig.Shown()) << c.What;
        // Once seen it stays off for this question even if the player turns away again.
        rig.Look(c.Yaw, c.Pitch);
        EXPECT_FALSE(rig.Shown()) << c.What;
    }
}

TEST(OffViewArrow, StaysOffForAQuestionOpeningInViewAndComesBackForTheNextOneOutOfView)
{
    ArrowRig rig;
    rig.Look(15.0f);
    rig.Open(true);
    EXPECT_FALSE(rig.Shown()) << "opened in view";
    rig.Look(120.0f);
    EXPECT_FALSE(rig.Shown()) << "the player has seen it";
    rig.Open(false);
    EXPECT_FALSE(rig.Shown()) << "closed";
    rig.Open(true);
    EXPECT_TRUE(rig.Shown()) << "the next question opens behind the player";
    rig.Open(false);
    EXPECT_FALSE(rig.Shown()) << "closing takes the arrow away";
}

TEST(OffViewArrow, DrawsAnArrowHeadPointingRightWhenNoPictureIsGiven)
{
    auto texture = OffViewArrow::MakeArrowTexture(64);
    const auto& plane = texture->Plane(0);
    auto alpha = [&](int x, int y)
    { return plane.Data[static_cast<std::size_t>(y) * plane.Stride + x * 4 + 3]; };
    EXPECT_EQ(alpha(40, 32), 255) << "on the axis towards the tip";
    EXPECT_EQ(alpha(5, 32), 0) << "the notch at the back";
    EXPECT_EQ(alpha(8, 6), 255) << "a barb near the back";
    EXPECT_EQ(alpha(62, 3), 0) << "beside the tip";
    ArrowRig rig;
    EXPECT_TRUE(rig.Arrow->Sprite());
    EXPECT_FLOAT_EQ(rig.Arrow->Alpha(), 0.0f);
}
