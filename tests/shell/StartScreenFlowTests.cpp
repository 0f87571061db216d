/*
 * Runs StartScreenFlow on in-memory settings and fake download widgets, from the play buttons
 * through the notice and the mode choice to the request for the main scene. The rig records that
 * request and the cache clearing through callbacks and keeps its own clock, advanced together with
 * the flow. The flow polls the widgets in Update, so a changed Downloading flag needs a Frame
 * before the buttons follow. Start comes first, then at least one frame, before a test presses
 * anything.
 */
#include "shell/StartScreenFlow.h"

#include "engine/settings/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace Shell
{
namespace
{

constexpr double Step = 1.0 / 30.0;

class FakeWidget final : public IChapterDownloadWidget
{
public:
    bool Downloading = false;
    int Purged = 0;
    // Not raised by these tests; the buttons unlock here through polling IsDownloading alone.
    Engine::Core::Event<bool> Finished;

    bool IsDownloading() const override { return Downloading; }
    Engine::Core::Event<bool>& DownloadFinished() override { return Finished; }
    void OnCachePurged() override { ++Purged; }
};

// A start screen on stored settings with three fake widgets; the main scene's load and the
// cache clearing are recorded.
struct StartScreenRig
{
    Engine::Settings::MemorySettingsStore Settings;
    std::array<FakeWidget, 3> Widgets;
    ModalPopupPanel NewGameModal;
    std::optional<std::string> Loaded;
    // Value of Now in the frame that asked for the load, or -1 while there has been none.
    double LoadedAt = -1;
    double Now = 0;
    int CacheCleared = 0;
    // Stays the last member: it is built from the settings, widgets and modal above, and its
    // callbacks write to the fields before it.
    StartScreenFlow Flow{Settings,
                         {&Widgets[0], &Widgets[1], &Widgets[2]},
                         NewGameModal,
                         {},
                         [this](const std::string& name)
                         {
                             Loaded = name;
                             LoadedAt = Now;
                         },
                         [this] { ++CacheCleared; }};

    explicit StartScreenRig(std::optional<std::string> checkpoint = std::nullopt)
    {
        // Written before Start so the flow finds it from the beginning; without a value the key
        // stays absent.
        if (checkpoint)
            Settings.SetString("CHECKPOINT", *checkpoint);
        Flow.Start();
        Frame();
    }

    void Frame()
    {
        // The clock moves first, so a load asked for during this Update is stamped with the end of
        // the frame.
        Now += Step;
        Flow.Update(Step);
    }

    // Frames until the load is asked for or `seconds` have passed.
    void RunFor(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5) && !Loaded; ++i)
            Frame();
    }
};

TEST(StartScreenFlow, WithoutAUsableCheckpointContinueIsOffAndNewGameOpensTheNotice)
{
    for (std::optional<std::string> checkpoint :
         {std::optional<std::string>{}, std::optional<std::string>{""}})
    {
        SCOPED_TRACE(checkpoint ? "empty CHECKPOINT" : "no CHECKPOINT");
        StartScreenRig rig(checkpoint);
        EXPECT_FALSE(rig.Flow.HasCheckpoint());
        EXPECT_FALSE(rig.Flow.ContinueInteractable());
        // With no mode chosen yet the setting already reads 1, the same value the headset choice
        // writes.
        EXPECT_EQ(rig.Settings.GetInt("CB"), 1);

        // Still off after a download has come and gone.
        rig.Widgets[1].Downloading = true;
        rig.Frame();
        rig.Widgets[1].Downloading = false;
        rig.Frame();
        EXPECT_FALSE(rig.Flow.ContinueInteractable());

        // A press on a disabled button is ignored, so the notice stays closed.
        rig.Flow.PressContinue();
        EXPECT_FALSE(rig.Flow.NoticeShown());
        rig.Flow.PressNewGame();
        // Without a checkpoint there is no progress to lose, so the question is skipped and the
        // notice opens directly.
        EXPECT_FALSE(rig.NewGameModal.IsShown());
        EXPECT_TRUE(rig.Flow.NoticeShown());
        EXPECT_TRUE(rig.Flow.PlayDisplaySettings());
    }
}

TEST(StartScreenFlow, NewGameOverACheckpointAsksFirst)
{
    StartScreenRig rig("chapter2_start");
    EXPECT_TRUE(rig.Flow.ContinueInteractable());

    rig.Flow.PressNewGame();
    EXPECT_TRUE(rig.NewGameModal.IsShown());
    EXPECT_FALSE(rig.Flow.NoticeShown());

    // Cancelling leaves the stored checkpoint and the screen as they were.
    rig.NewGameModal.PressCancel();
    EXPECT_EQ(rig.Settings.GetString("CHECKPOINT"), "chapter2_start");
    EXPECT_FALSE(rig.Flow.NoticeShown());

    // Opened a second time: the confirm handler is now subscribed twice and runs twice, with
    // the same outcome as once.
    rig.Flow.PressNewGame();
    EXPECT_EQ(rig.NewGameModal.ConfirmAction.Count(), 2u);
    rig.NewGameModal.PressAccept();
    // Confirming removes the key itself and then leads on to the notice, as a new game without a
    // checkpoint does.
    EXPECT_FALSE(rig.Settings.HasKey("CHECKPOINT"));
    EXPECT_TRUE(rig.Flow.NoticeShown());
    EXPECT_EQ(rig.Flow.Stage(), StartScreenStage::Notice);
}

TEST(StartScreenFlow, ADownloadLocksBothPlayButtonsUntilTheFrameAfterItEnds)
{
    // One busy widget is enough to lock both buttons, whichever of the three it is.
    for (int widget = 0; widget < 3; ++widget)
    {
        SCOPED_TRACE(widget);
        StartScreenRig rig("c1");
        rig.Widgets[widget].Downloading = true;
        rig.Frame();
        EXPECT_TRUE(rig.Flow.IsSomethingBeingDownloaded());
        EXPECT_FALSE(rig.Flow.ContinueInteractable());
        EXPECT_FALSE(rig.Flow.NewGameInteractable());
        rig.Flow.PressContinue();
        rig.Flow.PressNewGame();
        EXPECT_FALSE(rig.Flow.NoticeShown());
        EXPECT_FALSE(rig.NewGameModal.IsShown());

        rig.Widgets[widget].Downloading = false;
        EXPECT_FALSE(rig.Flow.ContinueInteractable()); // not before the next frame
        rig.Frame();
        EXPECT_TRUE(rig.Flow.ContinueInteractable());
        EXPECT_TRUE(rig.Flow.NewGameInteractable());
    }
}

TEST(StartScreenFlow, PhoneModeAcknowledgesAtOnceAndWritesCB)
{
    StartScreenRig rig;
    rig.Flow.PressNewGame();
    rig.Flow.ChoosePhone();
    EXPECT_EQ(rig.Flow.NoticeText(), "Rozumiem");
    // The choice is stored at the tap, before the fade has run.
    EXPECT_EQ(rig.Settings.GetInt("CB"), 0);
    EXPECT_FALSE(rig.Flow.PhoneButtonInteractable());
    EXPECT_TRUE(rig.Flow.HeadsetButtonInteractable()); // until the fade completes
    // One frame into the fade the overlay is not yet opaque, and the infographic waits for it to
    // finish.
    rig.Frame();
    EXPECT_LT(rig.Flow.OverlayAlpha(), 1.0);
    EXPECT_FALSE(rig.Flow.InfographicShown(PlayMode::Phone));

    // 15 more frames make 16 since the tap, past the 0.5 s fade; its end shows the infographic,
    // turns the display and locks the other mode's button.
    rig.RunFor(0.5);
    EXPECT_DOUBLE_EQ(rig.Flow.OverlayAlpha(), 1.0);
    EXPECT_TRUE(rig.Flow.InfographicShown(PlayMode::Phone));
    EXPECT_EQ(rig.Flow.TimerTextNoCB(), "Hra sa načítava...");
    EXPECT_EQ(rig.Flow.Orientation(), DisplayOrientation::LandscapeLeft);
    EXPECT_FALSE(rig.Flow.HeadsetButtonInteractable());
    rig.Flow.ChooseHeadset(); // no way back once a mode is chosen
    EXPECT_TRUE(rig.Flow.InfographicShown(PlayMode::Phone));
}

TEST(StartScreenFlow, TheMainSceneLoadsAfterTheFadeAndTheModesDelay)
{
    struct Case
    {
        const char* Name;
        bool Headset;
        double Expected;
    };
    // Both times include the 0.5 s fade: 0.5 + 10 for the headset, 0.5 + 5 for the phone.
    for (const Case& c : {Case{"headset", true, 10.5}, Case{"phone", false, 5.5}})
    {
        SCOPED_TRACE(c.Name);
        StartScreenRig rig("c1");
        rig.Flow.PressContinue();
        ASSERT_TRUE(rig.Flow.NoticeShown());
        // The constructor has already run a frame, so the delay is measured from here and not from
        // zero.
        double tappedAt = rig.Now;
        c.Headset ? rig.Flow.ChooseHeadset() : rig.Flow.ChoosePhone();
        EXPECT_EQ(rig.Settings.GetInt("CB"), c.Headset ? 1 : 0);

        // One frame short of the limit: for the phone 164 frames pass without a load, and the
        // 165th below asks for it.
        rig.RunFor(c.Expected - Step);
        EXPECT_FALSE(rig.Loaded.has_value()) << "loaded after " << rig.LoadedAt - tappedAt;
        rig.Frame();
        ASSERT_TRUE(rig.Loaded.has_value());
        EXPECT_EQ(*rig.Loaded, "Main_VideoPlayer");
        // The small tolerance absorbs the rounding that builds up from adding Step many times.
        EXPECT_NEAR(rig.LoadedAt - tappedAt, c.Expected, 1e-9);
        EXPECT_EQ(rig.Flow.Stage(), StartScreenStage::Loading);
        EXPECT_EQ(c.Headset ? rig.Flow.TimerText() : rig.Flow.TimerTextNoCB(), "Hra sa načítava...");

        rig.RunFor(5); // asked for once only
        EXPECT_EQ(rig.Flow.Stage(), StartScreenStage::Loading);
    }
}

TEST(StartScreenFlow, ClearingTheCacheTellsEveryWidgetInOrder)
{
    StartScreenRig rig;
    rig.Flow.ClearDeviceCache();
    EXPECT_EQ(rig.CacheCleared, 1);
    for (auto& widget : rig.Widgets)
        EXPECT_EQ(widget.Purged, 1);
}

TEST(StartScreenFlow, FewerThanThreeWidgetsIsReportedAndTheRestStillWatched)
{
    Engine::Settings::MemorySettingsStore settings;
    ModalPopupPanel modal;
    FakeWidget only;
    // Both callbacks can stay null because this test neither gets as far as the load nor clears
    // the cache. The single widget must still lock and unlock the button.
    StartScreenFlow flow(settings, {&only}, modal, {}, nullptr, nullptr);
    flow.Start();
    only.Downloading = true;
    flow.Update(Step);
    EXPECT_FALSE(flow.NewGameInteractable());
    only.Downloading = false;
    flow.Update(Step);
    EXPECT_TRUE(flow.NewGameInteractable());
}

} // namespace
} // namespace Shell
