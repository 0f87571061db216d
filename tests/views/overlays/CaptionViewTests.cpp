/*
 * Drives a caption view through a simulated voice-over and checks which cue text it shows, when it
 * hides, and what it logs. The rig registers the caption source, the run's choice and the settings
 * store as world services, then wires a voice, a text and a background band to the view. Tests act
 * on the voice or the choice, step the world to a given time, and read the result through one
 * helper that also holds text and band to the view's own state.
 */
#include "OverlayRig.h"

#include "engine/media/Captions.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "views/overlays/CaptionView.h"

using OverlayTests::OverlayWorld;
using OverlayTests::SetField;
using Views::CaptionChoice;
using Views::CaptionView;

namespace
{

// Wraps the component's handle in a Value, the form SetField needs to fill a reference field by
// name.
Engine::Core::Value Ref(Engine::Core::Component& c)
{
    return Engine::Core::Value(c.SelfHandle());
}

// Captions for the clips named "vo"; none for any other.
class Captions : public Timeline::ICaptionSource
{
public:
    // Matches on the clip's name alone, so two separate clips called "vo" share one track, and
    // null stands for a clip without captions.
    std::shared_ptr<const Engine::Media::CaptionTrack>
    FindCaptions(const Engine::Media::AudioClip& clip) override
    {
        return clip.Name() == "vo" ? Track : nullptr;
    }
    // The cues cover 0-1 s, 1-2 s and 2.5-3 s. The second follows the first without a gap, 2-2.5 s
    // is silent, and nothing covers the clip's last second.
    std::shared_ptr<const Engine::Media::CaptionTrack> Track =
        Engine::Media::ParseWebVtt("WEBVTT\n\n00:00.000 --> 00:01.000\nPrvý\nriadok\n\n"
                                   "00:01.000 --> 00:02.000\nDruhý\n\n00:02.500 --> 00:03.000\nTretí\n",
                                   "vo.vtt")
            .Track;
};

// A voice-over source with a 4 s clip "vo" and a caption canvas that watches it.
struct CaptionRig : OverlayWorld
{
    CaptionRig()
    {
        World.SetService<Timeline::ICaptionSource>(&Source);
        World.SetService<CaptionChoice>(&Choice);
        World.SetService<Engine::Settings::ISettingsStore>(&Store);
        // Holds back waking until the constructor ends, so the view wakes with its three
        // references already set.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& voice = Scene.CreateObject("VoiceOver");
        Voice = &voice.AddComponent<Engine::Media::AudioSource>();
        // Keeps the voice silent until a test calls Play, which then marks second zero of the
        // cues.
        Voice->SetPlayOnAwake(false);
        Voice->SetClip(Clip("vo"));
        auto& canvas = Scene.CreateObject("Captions");
        Text = &Scene.CreateObject("Text", &canvas).AddComponent<Engine::Ui::Text>();
        Band = &Scene.CreateObject("Band", &canvas).AddComponent<Engine::Ui::Image>();
        View = &canvas.AddComponent<CaptionView>();
        SetField(*View, "_audioSource", Ref(*Voice));
        SetField(*View, "_text", Ref(*Text));
        SetField(*View, "_background", Ref(*Band));
    }
    static std::shared_ptr<Engine::Media::AudioClip> Clip(const std::string& name)
    {
        // 32000 silent mono samples at 8000 per second make the 4 s clip.
        return std::make_shared<Engine::Media::AudioClip>(name, 8000, 1, std::vector<std::int16_t>(32000, 0));
    }
    // What shows after stepping to `t`: the text, checked against the band behind it.
    std::string ShownAt(double t)
    {
        Until(t);
        EXPECT_EQ(Text->String(), View->Shown());
        EXPECT_FLOAT_EQ(Band->Alpha(), View->Shown().empty() ? 0.0f : 0.6f) << View->Shown();
        return View->Shown();
    }

    Captions Source;
    // On by default, so tests get captions without a stored setting. The world holds this member's
    // address, so a later change reaches the view.
    CaptionChoice Choice{.On = true};
    Engine::Settings::MemorySettingsStore Store;
    Engine::Media::AudioSource* Voice = nullptr;
    Engine::Ui::Text* Text = nullptr;
    Engine::Ui::Image* Band = nullptr;
    CaptionView* View = nullptr;
};

} // namespace

TEST(CaptionView, ShowsEachCueOfThePlayingClipOnTheGameClockAndLogsItsTurns)
{
    CaptionRig rig;
    Engine::Core::ScopedLogCapture log;
    rig.Until(0.5);
    EXPECT_EQ(rig.ShownAt(0.5), "") << "nothing before the voice-over starts";
    rig.Voice->Play();
    struct
    {
        double At; // seconds after the start
        const char* Shown;
    } table[] = {{0.0, "Prvý\nriadok"},
                 {0.99, "Prvý\nriadok"},
                 {1.0, "Druhý"},
                 {2.2, ""},
                 {2.5, "Tretí"},
                 {3.2, ""},
                 {4.5, ""}};
    const double start = rig.Now();
    // The extra millisecond samples just after a cue boundary instead of on it. The row at 4.5 s
    // lies past the end of the 4 s clip.
    for (const auto& row : table)
        EXPECT_EQ(rig.ShownAt(start + row.At + 0.001), row.Shown) << row.At;
    // A line break inside a cue is logged as a space, and a hide is logged even between the two
    // adjoining cues. The last two rows both show nothing, yet add a single hide.
    EXPECT_EQ(log.Lines(Engine::Core::LogLevel::Info),
              (std::vector<std::string>{"caption: Prvý riadok", "caption hidden", "caption: Druhý",
                                        "caption hidden", "caption: Tretí", "caption hidden"}));
}

TEST(CaptionView, APauseHoldsTheCueAStartBeginsAgainAndANewClipEndsThem)
{
    CaptionRig rig;
    rig.Voice->Play();
    EXPECT_EQ(rig.ShownAt(rig.Now() + 1.2), "Druhý");
    // The menu pauses the voice-over: the caption waits with it.
    rig.Voice->Pause();
    // Two seconds pass on the game clock while the clip stays at 1.2 s, inside the second cue.
    EXPECT_EQ(rig.ShownAt(rig.Now() + 2.0), "Druhý");
    rig.Voice->UnPause();
    // 1.2 s before the pause plus 0.9 s after it gives 2.1 s, in the gap before the third cue.
    EXPECT_EQ(rig.ShownAt(rig.Now() + 0.9), "") << "2.1 s into the clip";
    // The menu's resume starts the clip again, and so its captions.
    rig.Voice->Play();
    EXPECT_EQ(rig.ShownAt(rig.Now() + 0.1), "Prvý\nriadok");
    // Another voice-over without captions takes the source.
    rig.Voice->SetClip(CaptionRig::Clip("other"));
    // Swapping the clip must clear the first cue by itself, before the new clip is played.
    EXPECT_EQ(rig.ShownAt(rig.Now() + 0.1), "");
    rig.Voice->Play();
    EXPECT_EQ(rig.ShownAt(rig.Now() + 0.1), "");
}

TEST(CaptionView, TheRunsChoiceOverridesTheStoredSettingWhichIsOffUnlessOne)
{
    struct Case
    {
        // An empty value means the run makes no choice, and the stored setting decides.
        std::optional<bool> Choice;
        std::optional<int> Stored;
        bool Shown;
    } cases[] = {{std::nullopt, std::nullopt, false},
                 {std::nullopt, 0, false},
                 {std::nullopt, 1, true},
                 {std::nullopt, 2, false},
                 {false, 1, false},
                 {true, 0, true}};
    for (const Case& c : cases)
    {
        CaptionRig rig;
        rig.Choice.On = c.Choice;
        // Written only when the case has a value, so the first case really runs with no stored
        // key.
        if (c.Stored)
            rig.Store.SetInt(CaptionChoice::SettingKey, *c.Stored);
        rig.Voice->Play();
        EXPECT_EQ(rig.ShownAt(rig.Now() + 0.5) == "Prvý\nriadok", c.Shown)
            << (c.Choice ? (*c.Choice ? "on" : "off") : "no choice") << ", stored "
            << (c.Stored ? std::to_string(*c.Stored) : "none");
    }
}

TEST(CaptionView, CaptionsTurnedOnMidClipShowTheCueOfThatMoment)
{
    CaptionRig rig;
    rig.Choice.On = false;
    rig.Voice->Play();
    EXPECT_EQ(rig.ShownAt(rig.Now() + 1.5), "");
    rig.Choice.On = true;
    // About 1.52 s into the clip the second cue is still due; the view must not wait for the next
    // cue at 2.5 s.
    EXPECT_EQ(rig.ShownAt(rig.Now() + 0.02), "Druhý");
}
