/*
 * Tests the ring reticle at two levels: the pixels of its generated textures, and its behaviour
 * under the cursor of a running player rig. ReticleRig adds the reticle to a finished PlayerRig
 * and wires its fields by name. The behaviour test then turns the eye between targets and steps
 * the world, reading the reticle's scale and the dwell fill.
 */
#include "PlayerRig.h"
#include "interaction/RingReticle.h"

#include <gtest/gtest.h>

using namespace InteractionTests;

namespace
{

// Expects four bytes per texel with alpha last. Rows are Stride bytes apart, which need not equal
// the width times 4. Coordinates are not range-checked.
std::uint8_t AlphaAt(const Engine::Core::Texture& texture, int x, int y)
{
    const auto& plane = texture.Plane(0);
    const auto* bytes = static_cast<const std::uint8_t*>(plane.Data);
    return bytes[static_cast<std::size_t>(y) * plane.Stride + static_cast<std::size_t>(x) * 4 + 3];
}

// The rig's cursor with a ring reticle under it; its dwell fill is the rig's timer fill.
struct ReticleRig
{
    ReticleRig()
    {
        // The rig's own batch ended with its constructor, so the reticle needs another one to have
        // its fields set before it awakes.
        Engine::Core::Scene::AwakeBatch batch(Rig.Scene);
        auto& object = Rig.Scene.CreateObject("Reticle", Rig.Cursor);
        Outline = &Rig.Scene.CreateObject("Outline", &object).AddComponent<Engine::Ui::Image>();
        Ring = &Rig.Scene.CreateObject("Ring", &object).AddComponent<Engine::Ui::Image>();
        Reticle = &object.AddComponent<Interaction::RingReticle>();
        SetField(*Reticle, "_player", Ref(*Rig.Handler));
        SetField(*Reticle, "_outline", Ref(*Outline));
        SetField(*Reticle, "_ring", Ref(*Ring));
        SetField(*Reticle, "_dwellFill", Ref(*Rig.Fill));
        SetField(*Reticle, "_dwellBackground", Ref(*Rig.Background));
        SetField(*Reticle, "_hoverScale", 1.5f);
        SetField(*Reticle, "_growTime", 0.1f);
    }
    // The local scale leaves out the cursor's own 0.2, so the resting value is 1.
    float Scale() const { return Reticle->Transform().LocalScale().x; }

    // The timer stays on by default, which the Fill and Background references need. A submit time
    // of 1 lasts 60 steps, longer than the growth test gazes at its target.
    PlayerRig Rig{{.SubmitTime = 1.0f}};
    Engine::Ui::Image* Outline = nullptr;
    Engine::Ui::Image* Ring = nullptr;
    Interaction::RingReticle* Reticle = nullptr;
};

} // namespace

TEST(RingReticle, RingTextureIsOpaqueOnTheRingAndClearInsideAndOutside)
{
    // 64 texels, inner radius half the outer: the ring runs from 16 to 32 texels off centre.
    auto texture = Interaction::RingReticle::MakeRingTexture(64, 0.5f);
    ASSERT_EQ(texture->Width(), 64);
    ASSERT_EQ(texture->Format(), Engine::Core::PixelFormat::Rgba8);
    struct Case
    {
        int X, Y;
        bool Opaque;
        const char* Where;
    };
    // Distances from (32, 32) decide each case: (40, 32) is 8 away and in the hole, (12, 52) is
    // about 28.3 and on the ring, (56, 56) is about 33.9 and past the edge at 32.
    for (const Case& c : {Case{32, 32, false, "centre"}, Case{40, 32, false, "inside the hole"},
                          Case{56, 32, true, "on the ring, right"}, Case{32, 8, true, "on the ring, top"},
                          Case{12, 52, true, "on the ring, diagonal"}, Case{1, 1, false, "corner"},
                          Case{56, 56, false, "past the outer edge, diagonal"}})
    {
        const std::uint8_t alpha = AlphaAt(*texture, c.X, c.Y);
        if (c.Opaque)
            EXPECT_EQ(alpha, 255) << c.Where;
        else
            EXPECT_LT(alpha, 80) << c.Where;
    }
}

TEST(RingReticle, GivesItsImagesAndTheDwellFillRingTextures)
{
    // No step is run, so the sprites must be in place once the rig is built.
    ReticleRig r;
    ASSERT_TRUE(r.Outline->Sprite());
    ASSERT_TRUE(r.Ring->Sprite());
    // The dwell fills as the light ring, over the outline ring that keeps it visible.
    EXPECT_EQ(r.Rig.Fill->Sprite(), r.Ring->Sprite());
    EXPECT_EQ(r.Rig.Background->Sprite(), r.Outline->Sprite());
    // The outline ring is the wider one: its hole is smaller.
    EXPECT_LT(AlphaAt(*r.Ring->Sprite(), 64, 64 - 40), 80);
    // The same texel, (64, 24), is nearly clear in the light ring but solid in the outline.
    EXPECT_EQ(AlphaAt(*r.Outline->Sprite(), 64, 64 - 40), 255);
}

TEST(RingReticle, GrowsOverSomethingSelectableOnlyAndShrinksBackWhenTheGazeLeaves)
{
    ReticleRig r;
    r.Rig.AddTarget<ClickTarget>("Answer", 5.0f);
    r.Rig.AddTarget<LookTarget>("Picture", 5.0f, 90.0f);

    // Faces away from both targets, which stand at yaw 0 and 90.
    r.Rig.Look(180.0f);
    r.Rig.Steps(3);
    EXPECT_FLOAT_EQ(r.Scale(), 1.0f) << "over nothing";

    r.Rig.Look(90.0f);
    // Ten steps last about 0.17 seconds, longer than the grow time of 0.1, so any growth would
    // show.
    r.Rig.Steps(10);
    EXPECT_FLOAT_EQ(r.Scale(), 1.0f) << "over something that cannot be selected";

    r.Rig.Look(0.0f);
    // One step is 1/60 of a second, about a sixth of the grow time.
    r.Rig.Step();
    EXPECT_GT(r.Scale(), 1.0f) << "starts growing on the first frame";
    EXPECT_LT(r.Scale(), 1.5f) << "grows over a tenth of a second, not at once";
    r.Rig.Steps(10);
    EXPECT_FLOAT_EQ(r.Scale(), 1.5f);
    // While it is grown the dwell runs as the ring fill.
    EXPECT_GT(r.Rig.Fill->FillAmount(), 0.0f);
    // Eleven steps on the target, about 0.18 seconds, fall well short of the submit time of 1.
    EXPECT_LT(r.Rig.Fill->FillAmount(), 1.0f);

    r.Rig.Look(180.0f);
    r.Rig.Steps(10);
    EXPECT_FLOAT_EQ(r.Scale(), 1.0f);
}
