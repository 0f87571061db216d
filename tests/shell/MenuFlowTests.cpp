/*
 * Runs MenuFlow against a scene double and checks what the menu told that scene. The double turns
 * each command into a flag, a value, a count or a list entry, and answers the menu's questions
 * from the same fields, so a pause shows up at once in what the menu reads next. MenuRig ties the
 * two together, and time moves only when a test calls Run or Update. Delays are checked in pairs:
 * one frame short of the limit nothing has happened yet, and one more Update brings the change.
 */
#include "shell/MenuFlow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Shell
{
namespace
{

constexpr double Step = 1.0 / 30.0;

// A scene whose video, voice-over and one sound play and stop as the menu tells them.
struct FakeMenuScene final : IMenuScene
{
    float TimeScale = 1;
    bool VideoPlaying = true;
    bool VoiceOverPlaying = false;
    bool SoundPlaying = false; // a sound that had already finished
    bool SoundMuted = false;
    bool HideablesVisible = true;
    bool PanelVisible = false;
    bool MenuButtonVisible = true;
    int MenuButtonResets = 0;
    float Fade = 0;
    // Empty until ReturnFromPause is called, which tells a return to 0 apart from no return at
    // all; Fade alone could not, as it starts at 0.
    std::optional<float> ReturnedFade;
    bool Dimmed = false;
    bool FadedToBlack = false;
    bool Stereo = false;
    std::string CursorText;
    float CursorAlpha = 0;
    bool Portrait = false;
    int TweenResets = 0;
    std::vector<std::string> Loads;

    void SetTimeScale(float scale) override { TimeScale = scale; }
    bool IsVideoPlaying() const override { return VideoPlaying; }
    bool IsVoiceOverPlaying() const override { return VoiceOverPlaying; }
    // Clears both flags, so the menu has to ask what is playing before it calls this; afterwards
    // both questions answer false and nothing would be resumed on close.
    void PauseVideoAndVoiceOver() override { VideoPlaying = VoiceOverPlaying = false; }
    void PlayVideo() override { VideoPlaying = true; }
    void PlayVoiceOver() override { VoiceOverPlaying = true; }
    // Unpausing starts the sound even if it was not playing before the pause, which is how a
    // finished sound comes to be heard again.
    void SetSourcesPaused(bool paused) override
    {
        SoundMuted = paused;
        SoundPlaying = !paused;
    }
    void SetHideablesVisible(bool visible) override { HideablesVisible = visible; }
    void SetMenuPanelVisible(bool visible) override { PanelVisible = visible; }
    void SetMenuButtonVisible(bool visible) override { MenuButtonVisible = visible; }
    void ResetMenuButton() override { ++MenuButtonResets; }
    float CurrentFadeValue() const override { return Fade; }
    // The second argument is ignored and the value lands at once, so after this call
    // CurrentFadeValue no longer gives the fade from before the menu opened.
    void FadeOnPause(float value, float) override
    {
        Dimmed = true;
        Fade = value;
    }
    void ReturnFromPause(float value, float) override
    {
        ReturnedFade = value;
        Fade = value;
    }
    void FadeToBlack(float, float) override { FadedToBlack = true; }
    bool StereoViewOn() const override { return Stereo; }
    void SetCursorText(const std::string& text, float alpha) override
    {
        CursorText = text;
        CursorAlpha = alpha;
    }
    void LockPortrait() override { Portrait = true; }
    void ResetTweens() override { ++TweenResets; }
    // Keeps each request in order, so a repeated load shows as a second entry.
    void LoadScene(const std::string& name) override { Loads.push_back(name); }
};

struct MenuRig
{
    FakeMenuScene Scene;
    // Declared after Scene because members are built in declaration order and the menu is given
    // the scene on construction.
    MenuFlow Menu{Scene};
    void Run(double seconds)
    {
        // Adding 0.5 before the cast rounds to the nearest frame: 1.0 - Step gives 29 frames even
        // if the product comes out just below 29.
        for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5); ++i)
            Menu.Update(Step);
    }
};

TEST(MenuFlow, OpeningPausesEverythingAndClosingPlaysAgainWhatPlayedAndEverySound)
{
    MenuRig rig;
    rig.Scene.VoiceOverPlaying = true;
    rig.Menu.OpenMenu();
    EXPECT_EQ(rig.Menu.State(), MenuState::Open);
    EXPECT_EQ(rig.Scene.TimeScale, 0);
    EXPECT_FALSE(rig.Scene.VideoPlaying);
    EXPECT_FALSE(rig.Scene.VoiceOverPlaying);
    EXPECT_TRUE(rig.Scene.SoundMuted);
    EXPECT_FALSE(rig.Scene.HideablesVisible);
    EXPECT_TRUE(rig.Scene.PanelVisible);

    rig.Menu.CloseMenu();
    EXPECT_EQ(rig.Scene.TimeScale, 1);
    EXPECT_TRUE(rig.Scene.VideoPlaying);
    EXPECT_TRUE(rig.Scene.VoiceOverPlaying);
    EXPECT_TRUE(rig.Scene.SoundPlaying) << "a finished sound plays again on close";
    EXPECT_FALSE(rig.Scene.SoundMuted);
    EXPECT_TRUE(rig.Scene.HideablesVisible);
    EXPECT_EQ(rig.Scene.MenuButtonResets, 1);

    // The panel goes 1 s after closing, not before.
    rig.Run(1.0 - Step);
    EXPECT_TRUE(rig.Scene.PanelVisible);
    rig.Menu.Update(Step);
    EXPECT_FALSE(rig.Scene.PanelVisible);
    EXPECT_EQ(rig.Menu.State(), MenuState::Closed);
}

TEST(MenuFlow, WhatWasStoppedStaysStopped)
{
    MenuRig rig;
    rig.Scene.VideoPlaying = false;
    rig.Menu.OpenMenu();
    rig.Menu.CloseMenu();
    EXPECT_FALSE(rig.Scene.VideoPlaying);
    EXPECT_FALSE(rig.Scene.VoiceOverPlaying);
}

TEST(MenuFlow, TheVideoFadeReturnsByTheValueItHadWhenTheMenuOpened)
{
    struct Case
    {
        float Before;
        bool Dimmed;
        float After;
    };
    // Up to 0.6 the picture is dimmed, from 1.0 it is not, yet closing returns the fade in both
    // cases. A fade of 0.3 comes back as 0 while 0.5 comes back unchanged, so the switch between
    // the two lies above 0.3 and no higher than 0.5.
    for (const Case& c : {Case{0.0f, true, 0.0f}, Case{0.3f, true, 0.0f}, Case{0.5f, true, 0.5f},
                          Case{0.6f, true, 0.6f}, Case{1.0f, false, 1.0f}, Case{1.2f, false, 1.2f}})
    {
        SCOPED_TRACE(c.Before);
        // A new rig for each case, since Dimmed is never cleared once set.
        MenuRig rig;
        rig.Scene.Fade = c.Before;
        rig.Menu.OpenMenu();
        EXPECT_EQ(rig.Scene.Dimmed, c.Dimmed);
        rig.Menu.CloseMenu();
        // Stops here if nothing was returned, because the next line reads the optional's value.
        ASSERT_TRUE(rig.Scene.ReturnedFade.has_value());
        EXPECT_FLOAT_EQ(*rig.Scene.ReturnedFade, c.After);
    }
}

TEST(MenuFlow, ReturningToTheMainMenuSaysWhatTheModeNeedsThenLoadsTheStartScene)
{
    struct Case
    {
        bool Stereo;
        const char* Message;
    };
    for (const Case& c :
         {Case{true, "Návrat do menu. Odlož svoj cardboard."}, Case{false, "Návrat do menu."}})
    {
        SCOPED_TRACE(c.Message);
        MenuRig rig;
        rig.Scene.Stereo = c.Stereo;
        rig.Menu.OpenMenu();
        rig.Menu.ReturnToMainMenu();
        EXPECT_EQ(rig.Scene.TimeScale, 1);
        EXPECT_EQ(rig.Scene.CursorText, c.Message);
        EXPECT_TRUE(rig.Scene.FadedToBlack);
        EXPECT_FALSE(rig.Scene.MenuButtonVisible);

        // By frame 15 the message is fully visible and the panel gone, sooner than the 1 s an
        // ordinary close takes.
        rig.Run(0.5);
        EXPECT_FLOAT_EQ(rig.Scene.CursorAlpha, 1.0f);
        EXPECT_FALSE(rig.Scene.PanelVisible);
        // 74 more frames make 89 since the return began; the single Update below is the 90th, 3 s
        // in, and turns the display.
        rig.Run(2.5 - Step);
        EXPECT_FALSE(rig.Scene.Portrait);
        rig.Menu.Update(Step);
        EXPECT_TRUE(rig.Scene.Portrait);
        // Another 29 frames reach 119, and the 120th, at 4 s, asks for the start scene.
        rig.Run(1.0 - Step);
        EXPECT_TRUE(rig.Scene.Loads.empty());
        rig.Menu.Update(Step);
        EXPECT_EQ(rig.Scene.Loads, std::vector<std::string>{"Init"});
        rig.Run(5);
        rig.Menu.OpenMenu(); // the main scene has ended: no way back
        EXPECT_EQ(rig.Scene.Loads.size(), 1u);
        EXPECT_FALSE(rig.Scene.PanelVisible);
    }
}

TEST(MenuFlow, BackgroundThenForegroundReloadsTheMainSceneOnce)
{
    MenuRig rig;
    rig.Menu.AppResumed(); // a resume without a pause does nothing
    EXPECT_TRUE(rig.Scene.Loads.empty());

    rig.Menu.OpenMenu(); // also when the menu was open already
    rig.Menu.AppPaused();
    EXPECT_EQ(rig.Menu.State(), MenuState::Open);
    // The first resume uses up the pause, so the second finds nothing to do and the list compared
    // below holds one load.
    rig.Menu.AppResumed();
    rig.Menu.AppResumed();
    EXPECT_EQ(rig.Scene.Loads, std::vector<std::string>{"Main_VideoPlayer"});
    EXPECT_EQ(rig.Scene.TweenResets, 1);
    EXPECT_EQ(rig.Scene.TimeScale, 1);
}

TEST(MenuFlow, EscapeOpensAndClosesTheMenu)
{
    MenuRig rig;
    rig.Menu.ToggleMenu();
    EXPECT_EQ(rig.Menu.State(), MenuState::Open);
    rig.Menu.ToggleMenu();
    EXPECT_EQ(rig.Menu.State(), MenuState::Closing);
    rig.Menu.ToggleMenu(); // reopened while the panel is still on its way out
    EXPECT_EQ(rig.Menu.State(), MenuState::Open);
    // Two seconds outlast the 1 s hide delay of the close that was interrupted.
    rig.Run(2);
    EXPECT_TRUE(rig.Scene.PanelVisible) << "the earlier close's hide must not hide the reopened panel";
}

} // namespace
} // namespace Shell
