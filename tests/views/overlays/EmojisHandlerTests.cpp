/*
 * Checks emojis that fade in, hold and fade out on one shared image, with a sound for each picture
 * when an audio source is present. They can be started as a single emoji, as a chain, or as
 * containers with their own start times. The rig supplies a small catalogue and the loadable
 * textures; tests start a playback, step the world, and compare the image's reference and alpha
 * and the recorded sound times with the expected schedule. The last test covers the player canvas,
 * which replays one prepared cycle instead.
 */
#include "OverlayRig.h"

#include "engine/ui/Image.h"
#include "views/overlays/EmojisHandler.h"
#include "views/overlays/PlayerCanvasHandler.h"

using Engine::Core::AssetRef;
using OverlayTests::ExpectTimes;
using OverlayTests::OverlayWorld;
using OverlayTests::Rises;
using Views::EmojiPlaybackContainer;
using Views::EmojisHandler;

namespace
{

// Emojis (EmojisHandler, AudioSource unless silent)
//   Picture (Image)
// Catalogue: sprites/happy, sprites/sad.
struct EmojiRig : OverlayWorld
{
    // Passing false leaves Sound null and hands that null to the handler, for the test without
    // audio.
    explicit EmojiRig(bool withSound = true)
    {
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("Emojis");
        Image = &Scene.CreateObject("Picture", &root).AddComponent<Engine::Ui::Image>();
        Sound = withSound ? &SoundOn(root) : nullptr;
        Handler = &root.AddComponent<EmojisHandler>();
        Handler->SetImage(Image);
        Handler->SetAudioSource(Sound);
        // The catalogue holds two of the four loadable textures. "cues/happy" shares its last name
        // part with an entry, while "cues/wink" matches none, which gives both outcomes of the
        // name lookup.
        Handler->SetCatalogue({{"sprites/happy"}, {"sprites/sad"}});
        Happy = Resolver.Add("sprites/happy");
        Sad = Resolver.Add("sprites/sad");
        Cue = Resolver.Add("cues/happy");
        Stray = Resolver.Add("cues/wink");
    }
    // The picture's reference at every change of it, from now until `end`.
    std::vector<std::pair<double, std::string>> PictureChanges(double end)
    {
        // The picture already set on entry is not reported, and neither is setting the same
        // picture again, because a change is found by comparing references after each step.
        std::vector<std::pair<double, std::string>> changes;
        std::string last = Image->SpriteReference().Reference;
        // The small margin keeps rounding in the summed time from causing one step too many.
        while (Now() + 1e-6 < end)
        {
            World.Step();
            const std::string& now = Image->SpriteReference().Reference;
            if (now != last)
                changes.emplace_back(Now(), now);
            last = now;
        }
        return changes;
    }

    Engine::Ui::Image* Image = nullptr;
    Engine::Media::AudioSource* Sound = nullptr;
    EmojisHandler* Handler = nullptr;
    std::shared_ptr<Engine::Core::Texture> Happy, Sad, Cue, Stray;
};

} // namespace

TEST(EmojisHandler, ShowsTheCatalogueEntryOfTheSameNameElseTheGivenPicture)
{
    struct Case
    {
        const char* Given;
        const char* Shown;
        const char* What;
    } cases[] = {
        {"cues/happy", "sprites/happy", "same name in another folder: the catalogue's"},
        {"sprites/sad", "sprites/sad", "the catalogue entry itself"},
        {"cues/wink", "cues/wink", "not in the catalogue: the given picture"},
    };
    for (const Case& c : cases)
    {
        // A fresh rig per case starts with no recorded sounds, so the count of one below belongs
        // to this emoji.
        EmojiRig r;
        r.Until(0.1);
        EXPECT_FLOAT_EQ(r.Image->Alpha(), 0.0f) << "starts clear";
        r.Handler->ShowEmoji({c.Given});
        EXPECT_EQ(r.Image->SpriteReference().Reference, c.Shown) << c.What;
        // The image must hold the very texture the resolver gives for the shown name, not just the
        // right reference text.
        EXPECT_EQ(r.Image->Sprite(), r.Resolver.FindTexture({c.Shown})) << c.What;
        ASSERT_EQ(r.Audio.Plays.size(), 1u) << c.What;
        // Default cycle: 0.5 s in, 2 s hold, 0.5 s out.
        r.Until(0.65);
        // Shown at 0.1 s, the emoji is full at 0.6 s, starts fading at 2.6 s and is clear at 3.1
        // s. The three samples lie 0.05 s to the inner or outer side of those moments.
        EXPECT_NEAR(r.Image->Alpha(), 1.0f, 1e-4f) << c.What;
        r.Until(2.55);
        EXPECT_NEAR(r.Image->Alpha(), 1.0f, 1e-4f) << c.What << ": holds";
        r.Until(3.15);
        EXPECT_NEAR(r.Image->Alpha(), 0.0f, 1e-4f) << c.What << ": clear after 3 s";
    }
}

TEST(EmojisHandler, AChainOfThreeChangesEveryCycleWithASoundEachAndClearsAtTheEnd)
{
    EmojiRig r;
    r.Until(1.0);
    // With this delay a cycle lasts 3 s, so the pictures come at 0, 3 and 6 s and the chain ends
    // at 9 s.
    r.Handler->SetEmojiSequenceDelay(2.0f);
    const double start = r.Now();
    r.Handler->ShowEmojiSequence({{"sprites/happy"}, {"sprites/sad"}, {"cues/wink"}});
    EXPECT_EQ(r.Image->SpriteReference().Reference, "sprites/happy") << "the first picture at once";
    auto changes = r.PictureChanges(start + 8.9);
    // Three pictures give two changes, since the first was set inside the call, before the
    // recording began.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NEAR(changes[0].first - start, 3.0, 0.021);
    EXPECT_EQ(changes[0].second, "sprites/sad");
    EXPECT_NEAR(changes[1].first - start, 6.0, 0.021);
    EXPECT_EQ(changes[1].second, "cues/wink");
    EXPECT_GT(r.Image->Alpha(), 0.0f) << "the last one still fading out just before 9 s";
    std::vector<double> sounds;
    // Sounds are recorded in world time; subtracting the start makes them comparable with the
    // chain's own schedule.
    for (double t : r.Audio.Plays)
        sounds.push_back(t - start);
    ExpectTimes(sounds, {0.0, 3.0, 6.0}, "a sound with every picture");
    r.Until(start + 9.05);
    EXPECT_NEAR(r.Image->Alpha(), 0.0f, 1e-4f) << "clear at 9 s";
    r.Until(start + 12.0);
    EXPECT_EQ(r.Audio.Plays.size(), 3u) << "nothing after the chain";
    // The index rests one past the last entry (0 to 2) once the chain is done.
    EXPECT_EQ(r.Handler->Visualizer().Index(), 3);
}

TEST(EmojisHandler, AnEmptyChainShowsNothingAndIsSilent)
{
    EmojiRig r;
    r.Handler->ShowEmojiSequence({});
    r.Until(4.0);
    EXPECT_FLOAT_EQ(r.Image->Alpha(), 0.0f);
    // Alpha alone could be back at zero after a finished cycle; the empty reference and the empty
    // sound list show that no cycle ran.
    EXPECT_TRUE(r.Image->SpriteReference().Reference.empty());
    EXPECT_TRUE(r.Audio.Plays.empty());
}

TEST(EmojisHandler, TwoOverlappingChainsAdvanceOneSharedIndex)
{
    EmojiRig r;
    r.Handler->SetEmojiSequenceDelay(2.0f);
    r.Handler->ShowEmojiSequence({{"sprites/happy"}, {"sprites/sad"}, {"cues/wink"}});
    r.Until(1.0);
    // The second chain restarts the index; both chains then step it at the end of their
    // cycles (3 s and 4 s), so each skips an entry the other took.
    r.Handler->ShowEmojiSequence({{"cues/happy"}, {"sprites/happy"}, {"cues/wink"}});
    // The index is 0 again at 1 s. At 3 s the first chain steps it to 1 and shows its
    // "sprites/sad"; at 4 s the second steps it to 2 and shows its "cues/wink". At 6 s and 7 s
    // they step it to 3 and 4 and stop.
    auto changes = r.PictureChanges(20.0);
    std::vector<std::string> pictures;
    for (auto& [t, picture] : changes)
        pictures.push_back(picture);
    EXPECT_EQ(r.Handler->Visualizer().Index(), 4) << "the chains stop once the shared index passes the end";
    EXPECT_EQ(pictures, (std::vector<std::string>{"sprites/sad", "cues/wink"}))
        << "the first chain's entry 1 at 3 s, the second chain's entry 2 at 4 s, then both are past the end";
}

TEST(EmojisHandler, AContainerFadesInAtItsStartHoldsAndFadesOut)
{
    EmojiRig r;
    // The numbers are the start, the fade time and the hold. Fading in runs from 4 to 4.33 s, the
    // hold lasts until 5.33 s, and the fade out ends at 5.66 s.
    r.Handler->StartEmojisPlayback({EmojiPlaybackContainer{{"sprites/sad"}, 4.0f, 0.33f, 1.0f}});
    EXPECT_TRUE(r.Image->SpriteReference().Reference.empty()) << "the picture waits for the start";
    // Steps the world up to 4.2 s and collects the times at which the condition becomes true, so
    // later calls carry on from there.
    auto visible = Rises(r, 4.2, [&] { return r.Image->Alpha() > 0.0f; });
    ExpectTimes(visible, {4.0}, "starts fading in at 4 s", 0.015);
    EXPECT_EQ(r.Image->SpriteReference().Reference, "sprites/sad");
    ExpectTimes(r.Audio.Plays, {4.0}, "its sound as it starts", 0.015);
    auto full = Rises(r, 5.0, [&] { return r.Image->Alpha() > 0.9999f; });
    ExpectTimes(full, {4.33}, "fully shown at 4.33 s", 0.015);
    r.Until(5.32);
    EXPECT_NEAR(r.Image->Alpha(), 1.0f, 1e-4f) << "holds until 5.33 s";
    r.Until(5.5);
    EXPECT_LT(r.Image->Alpha(), 1.0f) << "fading out";
    EXPECT_GT(r.Image->Alpha(), 0.0f);
    auto clear = Rises(r, 6.0, [&] { return r.Image->Alpha() < 1e-4f; });
    ExpectTimes(clear, {5.66}, "clear at 5.66 s", 0.015);
}

TEST(EmojisHandler, ContainersThatOverlapTakeTurnsOnTheOneImage)
{
    EmojiRig r;
    r.Handler->StartEmojisPlayback({EmojiPlaybackContainer{{"sprites/happy"}, 1.0f, 0.33f, 1.0f},
                                    EmojiPlaybackContainer{{"sprites/sad"}, 1.5f, 0.33f, 1.0f}});
    // The second container starts at 1.5 s, during the first one's hold, and ends at 3.16 s.
    // Exactly two changes up to 4 s mean the first picture is not put back.
    auto changes = r.PictureChanges(4.0);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].second, "sprites/happy");
    EXPECT_EQ(changes[1].second, "sprites/sad") << "the container whose fade started last owns the picture";
    ExpectTimes(r.Audio.Plays, {1.0, 1.5}, "a sound for each");
}

TEST(EmojisHandler, WithoutAnAudioSourceEmojisStillShow)
{
    EmojiRig r(false);
    r.Handler->ShowEmoji({"sprites/happy"});
    r.Handler->ShowEmojiSequence({{"sprites/sad"}});
    // The container starts at 4 s, after the single emoji and the chain, so each way of showing
    // emojis is tried with a null audio source.
    r.Handler->StartEmojisPlayback({EmojiPlaybackContainer{{"sprites/happy"}, 4.0f, 0.33f, 1.0f}});
    r.Until(0.6);
    EXPECT_NEAR(r.Image->Alpha(), 1.0f, 1e-4f);
    r.Until(4.2);
    // The chain left "sprites/sad" on the image, so this reference can only come from the
    // container.
    EXPECT_EQ(r.Image->SpriteReference().Reference, "sprites/happy");
    EXPECT_TRUE(r.Audio.Plays.empty());
}

TEST(EmojisHandler, AMissingPictureIsReportedAndKeepsItsTimeWithoutShowingASquare)
{
    EmojiRig r;
    r.Handler->SetEmojiSequenceDelay(2.0f);
    // The capture must exist before the chain starts, because the missing first picture is
    // reported inside that call.
    Engine::Core::ScopedLogCapture log;
    r.Handler->ShowEmojiSequence({{"sprites/none"}, {"sprites/sad"}});
    EXPECT_TRUE(
        OverlayTests::LogHas(log, "no picture sprites/none is loaded", Engine::Core::LogLevel::Error));
    r.Until(1.5);
    // 1.5 s is in the middle of the hold, when a loaded picture would be fully visible.
    EXPECT_FLOAT_EQ(r.Image->Alpha(), 0.0f) << "nothing to show: the image stays transparent";
    // The second entry starts at 3 s and has faded in by 3.5 s.
    r.Until(3.6);
    EXPECT_EQ(r.Image->SpriteReference().Reference, "sprites/sad") << "the next one comes at its time";
    EXPECT_NEAR(r.Image->Alpha(), 1.0f, 1e-4f);
    // The missing picture still plays its sound, so two entries give two plays.
    EXPECT_EQ(r.Audio.Plays.size(), 2u);
}

// The view-fixed emoji of the player canvas plays one prepared cycle from its start.
TEST(PlayerCanvasEmoji, RestartsItsPreparedCycleWithTheNewPicture)
{
    OverlayWorld w;
    Engine::Ui::Image* image = nullptr;
    Views::PlayerCanvasHandler* canvas = nullptr;
    {
        // The inner block ends the batch, so the canvas has woken before time is stepped.
        Engine::Core::Scene::AwakeBatch batch(w.Scene);
        auto& root = w.Scene.CreateObject("PlayerCanvas");
        image = &w.Scene.CreateObject("Emoji", &root).AddComponent<Engine::Ui::Image>();
        canvas = &root.AddComponent<Views::PlayerCanvasHandler>();
        canvas->SetImages(nullptr, image);
    }
    w.Resolver.Add("sprites/happy");
    w.Resolver.Add("sprites/sad");
    w.Until(1.0);
    EXPECT_FLOAT_EQ(image->Alpha(), 0.0f) << "prepared, not played";
    Engine::Core::ScopedLogCapture log;
    canvas->ShowEmoji({"sprites/happy"});
    EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Info), std::vector<std::string>{"happy"})
        << "the picture's name is logged";
    w.Until(3.0);
    EXPECT_NEAR(image->Alpha(), 1.0f, 1e-4f);
    canvas->ShowEmoji({"sprites/sad"});
    EXPECT_EQ(image->SpriteReference().Reference, "sprites/sad");
    // 0.1 s after the restart. Without the restart, the cycle begun at 1 s would still be at full
    // alpha here.
    w.Until(3.1);
    EXPECT_LT(image->Alpha(), 0.5f) << "back at the start of the fade-in";
    // Counted from the restart at 3 s, the hold ends at 5.5 s and the image is clear at 6 s. The
    // cycle begun at 1 s would have been over by 4 s.
    w.Until(5.45);
    EXPECT_NEAR(image->Alpha(), 1.0f, 1e-4f) << "a full cycle from the restart";
    w.Until(6.05);
    EXPECT_NEAR(image->Alpha(), 0.0f, 1e-4f);
    canvas->ShowEmoji({"sprites/happy"});
    w.Until(6.6);
    EXPECT_NEAR(image->Alpha(), 1.0f, 1e-4f) << "the cycle plays again after it ended";
}
