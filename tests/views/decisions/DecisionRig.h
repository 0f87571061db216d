/*
 * Builds a small scene for one test, advances it frame by frame and exposes the parts that tests
 * read. The constructor registers the component types, creates and wires the objects inside one
 * awake batch, builds the processor over the finished panel and runs a first frame. After that a
 * test enters a node, moves the gaze or touches a button, and lets time pass; an answer travels
 * from the button through the panel to the processor, which asks the recording loader to unload
 * the scene. The raw pointers lead into that scene, so they hold no longer than the rig lives.
 */
#pragma once
// The decision panel in a fixed-step world with a real player rig (gaze ray, dwell, touch):
//   Left, Middle, Right   answer buttons 5 m ahead at yaw -30, 0 and +30 (GazeableUiButton,
//                         Button, BoxCollider; Main rect with a face image and a caption)
//   HUD                   at yaw 90: a text, an image tagged "Life", an ordinary image; HUDView
//                         and TrackingHUD following the eye
//   Question              QuestionUIView with background, accent, glow and text
//   Timer                 TimerUIView with its number, a ring and the ticking source
//   Video                 VideoFadeHandler on its own material; VideoSound (the video's sound)
//   Loader                a content loader that records the releases it is asked for
//   Decisions             DecisionView and DecisionsHandler (entries: left, right, middle)
// and the decision node processor over them.
#include "engine/core/Log.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/MediaComponents.h"
#include "engine/physics/BoxCollider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "interaction/PlayerRig.h"
#include "services/IAddressableLoader.h"
#include "story/graph/RuntimeNodes.h"
#include "timeline/TimelineMediaComponents.h"
#include "timeline/VideoFadeHandler.h"
#include "views/decisions/DecisionComponents.h"
#include "views/decisions/DecisionNodeProcessor.h"
#include "views/decisions/DecisionView.h"
#include "views/decisions/DecisionsHandler.h"
#include "views/overlays/OverlayComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace DecisionTests
{

using InteractionTests::Ref;
using InteractionTests::SetField;

// Records what the processor asks of the content loader; a release runs `delay` seconds of
// game time later, as the real loader's does.
class RecordingLoader : public Engine::Core::Component, public Nardel::Addressables::IAddressableLoader
{
public:
    // The empty bodies in this class satisfy the interface without effect, so a load or a full
    // release leaves no trace here; UnloadTimelineNode is the call that gets recorded.
    void LoadReference(const std::string&, bool) override {}
    Engine::Core::Event<>& Released() override { return _released; }
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loaded;
    }
    Engine::Core::Event<>& VideoLoaded() override { return _videoLoaded; }
    Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override
    {
        return _failed;
    }
    void ReleaseAsset(const std::string&, bool) override {}
    void UnloadTimelineNode(float delay) override
    {
        // The request is stamped at once, the release when the delayed call runs. With a delay of
        // 1 a request at 3.0 s gives a release near 4.0 s; with the time scale at 0 the request is
        // there while the release stays out.
        Requests.push_back({World().Clock().Time(), delay});
        Invoke("ReleaseVideo", delay, [this] { Releases.push_back(World().Clock().Time()); });
    }
    void LoadChapterReference(::StateGraph::Chapter) override {}
    void UnLoadChapterReference() override {}
    void ReleaseAll() override {}

    struct Request
    {
        double At;
        float Delay;
    };
    // One entry for each UnloadTimelineNode call, in call order. The size tells how many unloads
    // were asked for, and tests take Requests[0].At as the moment of the answer.
    std::vector<Request> Requests;
    std::vector<double> Releases;

private:
    // These events give a caller something to subscribe to. The class raises none of them itself.
    Engine::Core::Event<> _released;
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>
        _loaded;
    Engine::Core::Event<> _videoLoaded;
    Engine::Core::Event<const std::string&, const std::string&> _failed;
};

// Borrowed pointers to the parts of one button; the scene owns the objects. Main is a child of
// Root, so it can turn while the collider on Root stays at the yaw the gaze aims at.
struct AnswerButton
{
    Engine::Core::GameObject* Root = nullptr;
    Interaction::GazeableUiButton* Gazeable = nullptr;
    Engine::Ui::Button* Button = nullptr;
    Engine::Physics::BoxCollider* Collider = nullptr;
    Engine::Ui::RectTransform* Main = nullptr;
    Engine::Ui::Image* Face = nullptr;
    Engine::Ui::Text* Caption = nullptr;
    float At = 0.0f; // the eye's yaw that looks at it

    float Yaw() const
    {
        // Folds the upper half of 0 to 360 to negative angles: 350 gives -10 and 327 gives -33,
        // while 180 stays 180. The angle is relative to the root, so the root's own 30 degrees are
        // not part of it.
        const float y = Main->Transform().LocalEulerAngles().y;
        return y > 180.0f ? y - 360.0f : y;
    }
};

// Both sequences are empty: the node serves as an option that a test recognises by its name.
inline StateMachine::NodePtr Scene(const std::string& name)
{
    auto node = std::make_shared<StateMachine::TimelineNode>(StateMachine::NodeSequence{},
                                                             StateMachine::NodeSequence{});
    node->SetName(name);
    return node;
}

// A decision named `name` with these answer texts and `options` successors "A", "B", ...
inline std::shared_ptr<StateMachine::DecisionNode>
Decision(const std::string& name, std::vector<std::string> answers, std::size_t options, float timer = 10.0f)
{
    // The option count is independent of the number of texts, so a test can build a node whose two
    // lists disagree. Names are 'A' plus the index: 3 options give A, B, C, and 0 gives an empty
    // list.
    auto list = std::make_shared<StateMachine::NodeList>();
    for (std::size_t i = 0; i < options; ++i)
        list->push_back(Scene(std::string(1, static_cast<char>('A' + i))));
    auto node = std::make_shared<StateMachine::DecisionNode>(StateMachine::NodeSequence{},
                                                             StateMachine::NodeSequence::Of(list));
    node->SetName(name);
    node->Question = "Co urobíš?";
    *node->Questions = std::move(answers);
    node->Timer = timer;
    return node;
}

// One processor and one panel, which a test may reuse for several visits. After construction time
// moves through Step, Seconds, RealSeconds and Touch; checks between those calls look at a still
// world.
class DecisionRig
{
public:
    // Degrees around the vertical axis, positive towards +x. A button 1 m wide at 5 m covers about
    // 6 degrees to either side, so with 30 degrees between them a look at one misses the others.
    // At 180 the rig places nothing.
    static constexpr float LeftYaw = -30.0f, RightYaw = 30.0f, MiddleYaw = 0.0f, HudYaw = 90.0f,
                           AwayYaw = 180.0f;

    // A dwell of 0.5 s gives an answer, which leaves a margin to tests that look at a button for
    // 0.7 s.
    DecisionRig() : Rig({.SubmitTime = 0.5f})
    {
        // The registry is one shared instance and many rigs are built in one process, so these
        // registrations run repeatedly and have to bear it.
        auto& registry = Engine::Core::ComponentRegistry::Instance();
        Engine::Ui::RegisterUiComponents(registry);
        Engine::Media::RegisterMediaComponents(registry);
        Timeline::RegisterTimelineMediaComponents(registry);
        Views::RegisterOverlayComponents(registry);
        Views::RegisterDecisionComponents(registry);
        auto& scene = Rig.Scene;
        {
            // The batch stays open while objects are made and fields are set, and closes with this
            // block, so components wake with their references filled. The calls inside still have
            // an order: the question refers to the HUD and its tracking, and the panel to the
            // buttons, the question and the video parts, so those must exist first.
            Engine::Core::Scene::AwakeBatch batch(scene);
            Left = MakeButton("Left", LeftYaw);
            Right = MakeButton("Right", RightYaw);
            Middle = MakeButton("Middle", MiddleYaw);
            MakeHud();
            MakeQuestion();
            MakeVideo();
            Loader = &scene.CreateObject("Loader").AddComponent<RecordingLoader>();

            auto& panel = scene.CreateObject("Decisions");
            panel.AddComponent<Views::DecisionView>();
            Panel = &panel.AddComponent<Views::DecisionsHandler>();
            // The position in this list is the answer's index: left 0, right 1, middle 2. With
            // three answers the third text therefore stands in the middle.
            SetField(
                *Panel, "_decisionButtons",
                Engine::Core::ValueList{Ref(*Left.Gazeable), Ref(*Right.Gazeable), Ref(*Middle.Gazeable)});
            SetField(*Panel, "_leftUIButton", Ref(*Left.Gazeable));
            SetField(*Panel, "_rightUIButton", Ref(*Right.Gazeable));
            SetField(*Panel, "_middleUIButton", Ref(*Middle.Gazeable));
            SetField(*Panel, "_videoPlayerAudioSource", Ref(*VideoSound));
            SetField(*Panel, "_questionUIView", Ref(*Question));
            SetField(*Panel, "_videoFadeHandler", Ref(*VideoFade));
        }
        // Built after the batch has closed, so the panel is already awake. The loader is passed as
        // a handle to its interface, which keeps the recording class out of the processor's sight.
        Processor = std::make_unique<Views::DecisionNodeProcessor>(
            Panel->HandleTo(Panel),
            Engine::Core::HandleCast<Nardel::Addressables::IAddressableLoader>(Loader->SelfHandle()));
        // The player looks away from the panel until a test says otherwise, so no dwell answers.
        Look(AwayYaw);
        // Every component has started before a decision comes, as in a scene.
        Rig.Step();
    }

    void Step() { Rig.Step(); }
    // Frames until game time has advanced by `seconds` (rounded to whole frames).
    void Seconds(double seconds)
    {
        // The target is lowered by a microsecond so that rounding in the sum of frames does not
        // add one more. At 60 frames a second 0.1 s runs 6 frames, 0.02 s runs 2, and zero or less
        // runs none. Game time has to move: with the time scale at 0 this loop would not end.
        const double until = Now() + seconds - 1e-6;
        while (Now() < until)
            Rig.Step();
    }
    void RealSeconds(double seconds)
    {
        // Unscaled time goes on while the game is paused, so this is the wait to use with a time
        // scale of 0.
        const double until = Rig.World.Clock().UnscaledTime() + seconds - 1e-6;
        while (Rig.World.Clock().UnscaledTime() < until)
            Rig.Step();
    }
    double Now() const { return Rig.World.Clock().Time(); }
    void Look(float yaw) { Rig.Look(yaw); }
    // Looks at the button, touches it on the next frame, and looks away again.
    void Touch(const AnswerButton& button)
    {
        // Takes two frames, about 0.033 s of game time. The answer falls in the second, so on
        // return the clock still stands at the moment of the answer.
        Look(button.At);
        Rig.Step(); // the ray finds the button
        Rig.TouchNextFrame();
        Rig.Step();
        Look(AwayYaw);
    }

    void Enter(const std::shared_ptr<StateMachine::DecisionNode>& node)
    {
        // Taken before entering, so that tests can give their check times as offsets from it. No
        // frame runs here: whatever shows right after this call was set by EnterNode itself.
        EnteredAt = Now();
        Processor->EnterNode(node);
    }
    StateMachine::NodeProcessorState State() const { return Processor->State(); }
    // 0 leaves the video fully visible and 1 is black.
    float Fade() const { return VideoFade->CurrentFadeValue(); }

    // Declared first and so destroyed last: the processor and the pointers below refer to objects
    // in its scene.
    InteractionTests::PlayerRig Rig;
    AnswerButton Left, Right, Middle;
    Views::HUDView* Hud = nullptr;
    Engine::Physics::BoxCollider* HudCollider = nullptr;
    Engine::Ui::Text* HudText = nullptr;
    Engine::Ui::Image* HudLife = nullptr;
    Engine::Ui::Image* HudBar = nullptr;
    Views::TrackingHUD* Tracking = nullptr;
    Views::QuestionUIView* Question = nullptr;
    Engine::Ui::Image* Background = nullptr;
    Engine::Ui::Image* Accent = nullptr;
    Engine::Ui::Image* Glow = nullptr;
    Engine::Ui::Text* QuestionText = nullptr;
    Views::TimerUIView* Timer = nullptr;
    Engine::Ui::Text* TimerNumber = nullptr;
    Engine::Ui::Image* TimerRing = nullptr;
    Engine::Media::AudioSource* Ticking = nullptr;
    Timeline::VideoFadeHandler* VideoFade = nullptr;
    std::shared_ptr<Engine::Core::Material> VideoMaterial = std::make_shared<Engine::Core::Material>();
    Engine::Media::AudioSource* VideoSound = nullptr;
    RecordingLoader* Loader = nullptr;
    Views::DecisionsHandler* Panel = nullptr;
    std::unique_ptr<Views::DecisionNodeProcessor> Processor;
    double EnteredAt = 0.0;

private:
    AnswerButton MakeButton(const std::string& name, float yaw)
    {
        auto& scene = Rig.Scene;
        AnswerButton b;
        b.Root = &scene.CreateObject(name);
        b.At = yaw;
        // Where the eye looks at that yaw.
        const glm::vec3 direction =
            glm::angleAxis(glm::radians(yaw), glm::vec3(0, 1, 0)) * glm::vec3(0, 0, 1);
        // Turning +z by the yaw gives the place: yaw 30 is the direction (0.5, 0, 0.87), so the
        // button stands at (2.5, 0, 4.33). The same yaw on the object sets its plane square to the
        // line of sight.
        b.Root->Transform().SetPosition(direction * 5.0f);
        b.Root->Transform().SetEulerAngles({0.0f, yaw, 0.0f});
        // Turns interface units into metres: 200 by 100 units become 1 m by 0.5 m. The collider is
        // given in the same units and matches the root's rect.
        b.Root->Transform().SetLocalScale(glm::vec3(0.005f));
        b.Root->AddComponent<Engine::Ui::RectTransform>().SetSizeDelta({200, 100});
        b.Collider = &b.Root->AddComponent<Engine::Physics::BoxCollider>();
        b.Collider->SetSize({200, 100, 1});
        b.Button = &b.Root->AddComponent<Engine::Ui::Button>();
        auto& main = scene.CreateObject("Main", b.Root);
        b.Main = &main.AddComponent<Engine::Ui::RectTransform>();
        b.Face = &main.AddComponent<Engine::Ui::Image>();
        b.Caption = &scene.CreateObject("Caption", &main).AddComponent<Engine::Ui::Text>();
        // Its fields refer to the button, rect, caption and collider made above. One rect serves
        // as both main and animated rect, and one text as both main and visible text, so a test
        // has a single place to read.
        b.Gazeable = &b.Root->AddComponent<Interaction::GazeableUiButton>();
        SetField(*b.Gazeable, "_button", Ref(*b.Button));
        SetField(*b.Gazeable, "_mainRectTransform", Ref(*b.Main));
        SetField(*b.Gazeable, "_animationRectTransform", Ref(*b.Main));
        SetField(*b.Gazeable, "_mainText", Ref(*b.Caption));
        SetField(*b.Gazeable, "_visibleText", Ref(*b.Caption));
        SetField(*b.Gazeable, "_boxCollider", Ref(*b.Collider));
        SetField(*b.Gazeable, "_changeableImages", Engine::Core::ValueList{Ref(*b.Face)});
        return b;
    }

    void MakeHud()
    {
        auto& scene = Rig.Scene;
        auto& hud = scene.CreateObject("HUD");
        // Five metres along +x is the point that yaw 90 looks at.
        hud.Transform().SetPosition({5.0f, 0.0f, 0.0f});
        hud.Transform().SetEulerAngles({0.0f, HudYaw, 0.0f});
        HudCollider = &hud.AddComponent<Engine::Physics::BoxCollider>();
        HudCollider->SetSize({1, 1, 0.2f});
        HudText = &scene.CreateObject("Lives", &hud).AddComponent<Engine::Ui::Text>();
        auto& life = scene.CreateObject("Heart", &hud);
        // The tag sets the heart apart from the bar: tests expect it to rest at alpha 0.7 like the
        // text, while the untagged bar rests at 0.2.
        life.SetTag("Life");
        HudLife = &life.AddComponent<Engine::Ui::Image>();
        HudBar = &scene.CreateObject("Bar", &hud).AddComponent<Engine::Ui::Image>();
        // A start at 0.8 differs from the bar's 0.9 when bright and 0.2 at rest, so a return to
        // the default can be told from both.
        HudBar->SetAlpha(0.8f);
        Hud = &hud.AddComponent<Views::HUDView>();
        SetField(*Hud, "_boxCollider", Ref(*HudCollider));
        SetField(*Hud, "_isGazeable", true);
        // The tracking rig sits on a parent, so the HUD's own pose stays where the gaze finds it.
        auto& follower = scene.CreateObject("HudTracking");
        Tracking = &follower.AddComponent<Views::TrackingHUD>();
        SetField(*Tracking, "_trackedObject", Ref(*Rig.Eye->GetComponent<InteractionTests::Anchor>()));
    }

    void MakeQuestion()
    {
        auto& scene = Rig.Scene;
        auto& timer = scene.CreateObject("Timer");
        TimerNumber = &scene.CreateObject("Number", &timer).AddComponent<Engine::Ui::Text>();
        TimerRing = &scene.CreateObject("Ring", &timer).AddComponent<Engine::Ui::Image>();
        Ticking = &timer.AddComponent<Engine::Media::AudioSource>();
        Timer = &timer.AddComponent<Views::TimerUIView>();
        // The number is both the countdown's display and one of its faded graphics, so tests read
        // its string as well as its alpha.
        SetField(*Timer, "_fadeableGraphics", Engine::Core::ValueList{Ref(*TimerNumber), Ref(*TimerRing)});
        SetField(*Timer, "_audioSource", Ref(*Ticking));
        SetField(*Timer, "_timeText", Ref(*TimerNumber));
        // The level that the ticking fades in to. Being other than 1, it shows that this field
        // sets the loudness.
        SetField(*Timer, "_defaultVolume", 0.6f);
        // The tone is generated, so no sound file is needed, and handing it over directly means
        // the timer does not depend on a media resolver.
        Timer->SetAudioClip(Engine::Media::AudioClip::Sine("tick", 880.0f, 0.25f));

        auto& question = scene.CreateObject("Question");
        Background = &scene.CreateObject("Background", &question).AddComponent<Engine::Ui::Image>();
        Accent = &scene.CreateObject("Accent", &question).AddComponent<Engine::Ui::Image>();
        Glow = &scene.CreateObject("Glow", &question).AddComponent<Engine::Ui::Image>();
        QuestionText = &scene.CreateObject("Text", &question).AddComponent<Engine::Ui::Text>();
        Question = &question.AddComponent<Views::QuestionUIView>();
        // The timer is not a child of the question object; this reference is what ties them
        // together, so the timer has to be made first.
        SetField(*Question, "_timerUIView", Ref(*Timer));
        SetField(*Question, "_mainText", Ref(*QuestionText));
        SetField(*Question, "_hudView", Ref(*Hud));
        SetField(*Question, "_backgroundImage", Ref(*Background));
        SetField(*Question, "_upperAccentImage", Ref(*Accent));
        SetField(*Question, "_glowImage", Ref(*Glow));
        SetField(*Question, "_trackingHud", Ref(*Tracking));
    }

    void MakeVideo()
    {
        auto& scene = Rig.Scene;
        auto& video = scene.CreateObject("Video");
        VideoFade = &video.AddComponent<Timeline::VideoFadeHandler>();
        // The handler gets its material before the batch closes and so has it on waking. The sound
        // sits on an object of its own, and the panel refers to both.
        VideoFade->SetVideoMaterial(VideoMaterial);
        VideoSound = &scene.CreateObject("VideoSound").AddComponent<Engine::Media::AudioSource>();
    }
};

} // namespace DecisionTests
