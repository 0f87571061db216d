/*
 * Checks the lives display: tinted life images, the sound that goes with a change, the counting
 * BPM number and the fading of the whole group. LivesRig puts a GameManager over an in-memory
 * store, shares it with the handler and builds three images and a text. Tests write the life count
 * to the store, call the handler, step time and compare the images through Shown, which turns
 * their tints into a short string. Stored lives reach the images only through UpdateLifePoints, so
 * a test that changes the store must call it before looking.
 */
#include "ScreenRig.h"

#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/GameManager.h"
#include "views/screens/LifeCountHandler.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace ScreenTests;
using Engine::Core::Color;

namespace
{

// On, Off and white must all differ, since Shown tells the states apart by exact comparison of the
// tint.
constexpr Color On{0.1f, 0.9f, 0.2f, 1.0f};
constexpr Color Off{0.3f, 0.3f, 0.3f, 0.5f};

// Lives (LifeCountHandler, AudioSource)
//   Life 1..3 (Image, alpha 0.9)
//   Bpm (Text)
struct LivesRig : WorldRig
{
    // storedLives may exceed the three images. With authoredList false, _fadeableElements stays
    // unset and the handler collects the graphics itself.
    explicit LivesRig(int storedLives, bool authoredList = false)
    {
        Manager = std::make_shared<GameManagers::GameManager>(Store, "CHECKPOINT", "", "LIVES", 3);
        Store.SetInt("LIVES", storedLives);
        // Shared statically and not held per handler, so each rig replaces the manager of the one
        // before. It is set before this rig's handler is created.
        GameManagers::ILifeCountHandler::SetSharedGameManager(Manager);

        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject("Lives");
        Sound = &root.AddComponent<Engine::Media::AudioSource>();
        Engine::Core::ValueList lives;
        for (int i = 0; i < 3; ++i)
        {
            auto* image =
                &Scene.CreateObject("Life" + std::to_string(i + 1), &root).AddComponent<Engine::Ui::Image>();
            // Deliberately not 1, so that a fade back to the collected alpha can be told from a
            // fade to full.
            image->SetAlpha(0.9f);
            // Same order as the list given to the handler, so character i of Shown is life i + 1.
            Images.push_back(image);
            lives.push_back(Ref(*image));
        }
        Bpm = &Scene.CreateObject("Bpm", &root).AddComponent<Engine::Ui::Text>();
        Handler = &root.AddComponent<Views::LifeCountHandler>();
        SetField(*Handler, "_lifePoints", lives);
        SetField(*Handler, "_bpmText", Ref(*Bpm));
        SetField(*Handler, "_audioSource", Ref(*Sound));
        SetField(*Handler, "_onColor", Engine::Core::FieldTraits<Color>::To(On));
        SetField(*Handler, "_offColor", Engine::Core::FieldTraits<Color>::To(Off));
        if (authoredList)
            SetField(*Handler, "_fadeableElements", Engine::Core::ValueList{Ref(*Images[0]), Ref(*Bpm)});
        Handler->SetClips(LifeLost, GameOver);
    }

    // 'o' for a life held, '.' for one lost, 'w' for an image not refreshed yet.
    std::string Shown() const
    {
        // A tint that matches none of the known colours gives '?', so a blended or wrong colour
        // fails the comparison instead of passing as a neighbour.
        std::string shown;
        for (const auto* image : Images)
            shown += image->Tint() == On               ? 'o'
                     : image->Tint() == Off            ? '.'
                     : image->Tint() == Color::White() ? 'w'
                                                       : '?';
        return shown;
    }

    // Declared before Manager, so it is constructed first and destroyed after it.
    Engine::Settings::MemorySettingsStore Store;
    std::shared_ptr<GameManagers::GameManager> Manager;
    // The two clips are told apart by pointer. Both last at least a second, so a sound that has
    // just started is still playing when the tests look.
    std::shared_ptr<Engine::Media::AudioClip> LifeLost =
        Engine::Media::AudioClip::Sine("life lost", 440.0f, 1.0f);
    std::shared_ptr<Engine::Media::AudioClip> GameOver =
        Engine::Media::AudioClip::Sine("game over", 220.0f, 2.0f);
    Engine::Media::AudioSource* Sound = nullptr;
    std::vector<Engine::Ui::Image*> Images;
    Engine::Ui::Text* Bpm = nullptr;
    Views::LifeCountHandler* Handler = nullptr;
};

struct RefreshCase
{
    const char* Name;
    int Lives;
    bool Sound;
    float Delay;
    std::string Shown;  // after the delay
    bool GameOverSound; // which clip the source holds
};

class LifeCountRefresh : public ::testing::TestWithParam<RefreshCase>
{
};

// Sound and images change together, after the same delay; before it nothing shows the change.
TEST_P(LifeCountRefresh, ImagesAndSoundFollowTheStoredLivesAfterTheDelay)
{
    const RefreshCase& c = GetParam();
    LivesRig r(c.Lives);
    // Some time passes before the call, so the "www" below also shows that the images are not
    // refreshed on their own at start.
    r.Seconds(0.1);
    r.Handler->UpdateLifePoints(c.Sound, c.Delay);
    // The clip is chosen during the call, before any delay and even when no sound is asked for;
    // only playback waits.
    EXPECT_EQ(r.Sound->Clip(), c.GameOverSound ? r.GameOver : r.LifeLost);
    if (c.Delay > 0.0f)
    {
        // For a delay of 4 s this looks at 4 s minus two frames and then at 4 s plus one frame, so
        // the change has to fall within those three frames.
        r.Seconds(c.Delay - 2 * Frame);
        EXPECT_EQ(r.Shown(), "www") << "the images wait for the delay";
        EXPECT_FALSE(r.Sound->IsPlaying()) << "the sound waits for the delay";
        r.Seconds(3 * Frame);
    }
    // With a delay of 0 no step was made since the call, so the refresh must have happened inside
    // it.
    EXPECT_EQ(r.Shown(), c.Shown);
    EXPECT_EQ(r.Sound->IsPlaying(), c.Sound);
}

INSTANTIATE_TEST_SUITE_P(
    LifeCountHandler, LifeCountRefresh,
    ::testing::Values(RefreshCase{"TwoLivesAtOnceWithoutSound", 2, false, 0.0f, "oo.", false},
                      RefreshCase{"NoLifeLeftAfterFourSeconds", 0, true, 4.0f, "...", true},
                      RefreshCase{"OneLifeAtOnceWithSound", 1, true, 0.0f, "o..", false},
                      RefreshCase{"ThreeLivesAfterADelayWithoutSound", 3, false, 1.5f, "ooo", false},
                      // More lives stored than images: every image on, nothing out of range.
                      RefreshCase{"MoreLivesThanImages", 5, false, 0.0f, "ooo", false}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(LifeCountHandler, ImagesKeepTheirColoursUntilTheNextRefresh)
{
    LivesRig r(3);
    r.Handler->UpdateLifePoints(false, 0.0f);
    // Written behind the handler's back: one second later the images still show the three lives of
    // the last refresh.
    r.Store.SetInt("LIVES", 1);
    r.Seconds(1.0);
    EXPECT_EQ(r.Shown(), "ooo");
    r.Handler->UpdateLifePoints(false, 0.0f);
    EXPECT_EQ(r.Shown(), "o..");
}

// The colours are the images' tint: a fade of the display does not undo them, nor they the fade.
TEST(LifeCountHandler, ColoursAndFadesLeaveEachOtherAlone)
{
    LivesRig r(2);
    r.Handler->HideHUD(0.5f);
    // Lands half-way through the 0.5 s fade, so both are at work on the same images. At the end
    // the tint must be right and the alpha still 0.
    r.Handler->UpdateLifePoints(false, 0.25f);
    r.Seconds(1.0);
    EXPECT_EQ(r.Shown(), "oo.");
    for (const auto* image : r.Images)
        EXPECT_FLOAT_EQ(image->Alpha(), 0.0f);
}

TEST(LifeCountHandler, SetBpmCountsEveryWholeNumberToTheTargetOverTheAnimationTime)
{
    LivesRig r(3);
    r.Handler->SetBPM(60);
    // Lets the first count finish, so that the second starts from exactly 60.
    r.Seconds(1.5);
    ASSERT_EQ(r.Handler->CurrentBPM(), 60);
    r.Handler->SetBPM(80);
    std::vector<int> seen;
    const double start = r.Now();
    while (r.Now() - start < 1.2)
    {
        r.World.Step();
        if (seen.empty() || seen.back() != r.Handler->CurrentBPM())
            seen.push_back(r.Handler->CurrentBPM());
        // Picks the one step nearest to 0.25 s, the 15th, as summed frame times cannot be relied
        // on to equal 0.25 exactly.
        if (std::abs(r.Now() - start - 0.25) < Frame / 2)
        {
            EXPECT_GT(r.Handler->CurrentBPM(), 60) << "counting a quarter of the way in";
            EXPECT_LT(r.Handler->CurrentBPM(), 80) << "counting a quarter of the way in";
        }
    }
    ASSERT_FALSE(seen.empty());
    // Values are stored only when they change, so a strict rise means that the count never turned
    // back or overshot 80.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.back(), 80);
    EXPECT_EQ(r.Bpm->String(), "80");
}

TEST(LifeCountHandler, AnAuthoredListStartsTransparentAndShowHudBringsBackTheCollectedAlphas)
{
    LivesRig r(3, /*authoredList=*/true);
    EXPECT_FLOAT_EQ(r.Images[0]->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(r.Bpm->Alpha(), 0.0f);
    EXPECT_FLOAT_EQ(r.Images[1]->Alpha(), 0.9f) << "not in the list";
    // Starts at 1 s and ends at 2 s. The checks fall at 1 s minus a frame (0), at 1.5 s (half of
    // 0.9, so 0.45) and at 2.1 s (0.9). One frame moves the alpha by 0.015, which the tolerance of
    // 0.02 covers.
    r.Handler->ShowHUD(1.0f, 1.0f);
    r.Seconds(1.0 - Frame);
    EXPECT_FLOAT_EQ(r.Images[0]->Alpha(), 0.0f) << "the fade starts after the delay";
    r.Seconds(0.5 + Frame);
    EXPECT_NEAR(r.Images[0]->Alpha(), 0.45f, 0.02f) << "linear, half-way";
    r.Seconds(0.6);
    EXPECT_FLOAT_EQ(r.Images[0]->Alpha(), 0.9f);
    EXPECT_FLOAT_EQ(r.Bpm->Alpha(), 1.0f);
}

TEST(LifeCountHandler, ACollectedListLeavesTheGraphicsAsTheyAre)
{
    LivesRig r(3);
    // The three life images and the BPM text.
    EXPECT_EQ(r.Handler->FadeableElements().size(), 4u);
    EXPECT_FLOAT_EQ(r.Images[0]->Alpha(), 0.9f);
}

TEST(LifeCountHandler, SetLivesToOneStoresOneLifeSoTheNextLossEndsTheGame)
{
    LivesRig r(3);
    // The rig does not publish its store as a world service, so it is done here before
    // SetLivesToOne is called.
    r.World.SetService<Engine::Settings::ISettingsStore>(&r.Store);
    r.Handler->SetLivesToOne();
    EXPECT_EQ(r.Store.GetInt("LIVES"), 1);
    bool restarted = false;
    r.Manager->Restart().Subscribe([&] { restarted = true; });
    // Takes the stored 1 to 0. No frame is stepped afterwards, so Restart has to be raised within
    // this call.
    r.Manager->DecreaseLifePoints();
    EXPECT_TRUE(restarted);
}

} // namespace
