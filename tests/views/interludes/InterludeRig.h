/*
 * Assembles small worlds in which the real interlude handlers and node processors run under a real
 * story runner. WorldRig registers the component types, offers the fake media resolver as a
 * service and owns the runner; a derived rig builds its scene, wires the handler's fields by name
 * and adds its processor to the factory the runner asks. A test then builds a node, calls Start,
 * which marks time zero, and moves on with StepFrame or Until. The fake HUD parts record the calls
 * they get for the test to read afterwards.
 */
#pragma once
// The interlude screens in a fixed-step world (20 frames a second), with small fakes of the
// HUD, lives display, savings counter, content loader and media resolver:
//   CutRig    the cut screen (title text, two particle effects, a trail, the video fade, the
//             voice-over, three sounds, a gaze menu button) and the cut node processor
//   PhotoRig  the photo view (three frames, the video fade, the photo sound, the savings
//             counter) and the photo node processor over a real game manager
// Step() runs one frame and then the story's runner, as the playthrough driver does.
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/MediaComponents.h"
#include "engine/media/VideoPlayer.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/render/Components.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "game/GameManager.h"
#include "game/IGameOverHandler.h"
#include "interaction/GazeableButtons.h"
#include "interaction/InteractionComponents.h"
#include "services/IAddressableLoader.h"
#include "services/MediaAssetResolver.h"
#include "services/OverlayInterfaces.h"
#include "story/graph/RuntimeNodes.h"
#include "story/state_machine/StateRunner.h"
#include "timeline/TimelineMediaComponents.h"
#include "timeline/VideoFadeHandler.h"
#include "timeline/VoiceOverHandler.h"
#include "views/interludes/CutHandler.h"
#include "views/interludes/CutNodeProcessor.h"
#include "views/interludes/InterludeComponents.h"
#include "views/interludes/StaticPhotoNodeProcessor.h"
#include "views/interludes/StaticPhotoViewHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace InterludeTests
{

using Engine::Core::Component;
using Engine::Core::Value;

// Seconds per frame. Times in the tests are best read as multiples of it: a 0.5 s fade takes ten
// frames.
constexpr float Step = 0.05f;

// Looks the field up in the registered type information, which also takes dotted names such as
// "_middleCutSceneAudio._loop". ASSERT macros return from the function they stand in, so this one
// must return void; a failed lookup skips the one assignment and marks the test as failed, while
// the caller carries on.
inline void SetField(Component& c, const std::string& name, const Value& value)
{
    const Engine::Core::TypeInfo* type = c.Type();
    ASSERT_NE(type, nullptr) << "component type is not registered";
    const Engine::Core::FieldInfo* field = type->FindField(name);
    ASSERT_NE(field, nullptr) << "no field " << name;
    field->Set(c, value);
}
inline Value Ref(Component& c)
{
    return Value(c.SelfHandle());
}

struct FakeHud : Component, Views::IHudView
{
    std::vector<float> Fades;
    void ShowHUD(float) override {}
    // -1 marks a call that was not animated, which keeps it apart from an animated fade to 0. The
    // target of such a call is not kept.
    void FadeAllElements(float val, bool animated) override { Fades.push_back(animated ? val : -1.0f); }
};

struct FakeLives : Component, Views::ILifeCounterHud
{
    std::vector<float> Hides;
    void ShowHUD(float, float) override {}
    void HideHUD(float value) override { Hides.push_back(value); }
};

struct FakeFunds : Component, Views::IFundsCanvasHandler
{
    struct Change
    {
        int Savings, Delta;
        float Delay;
    };
    // One entry per call, in call order, so a test can check both how often the counter changed
    // and with which figures.
    std::vector<Change> Changes;
    std::vector<float> Hides;
    void SetSavingsValue(int) override {}
    void ChangeSavingsValue(int savings, int delta, float delay) override
    {
        Changes.push_back({savings, delta, delay});
    }
    void ShowSavings() override {}
    void HideSavings() override {}
    void HideHUD(float value) override { Hides.push_back(value); }
};

struct FakeGameOver : Component, GameManagers::IGameOverHandler
{
    // -1 means the timer was not set, which a test can tell from a timer set to 0.
    float GameOver = -1.0f, LifeCount = -1.0f;
    float GameOverTimer() const override { return GameOver; }
    void SetGameOverTimer(float seconds) override { GameOver = seconds; }
    float LifeCountTimer() const override { return LifeCount; }
    void SetLifeCountTimer(float seconds) override { LifeCount = seconds; }
};

struct FakeLoader : Component, Nardel::Addressables::IAddressableLoader
{
    // Counts UnLoadChapterReference, the one call here that leaves a trace; the other loading and
    // release methods do nothing.
    int ChapterReleases = 0;
    void LoadReference(const std::string&, bool) override {}
    Engine::Core::Event<>& Released() override { return _event; }
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loaded;
    }
    Engine::Core::Event<>& VideoLoaded() override { return _event; }
    Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override
    {
        return _failed;
    }
    void ReleaseAsset(const std::string&, bool) override {}
    void UnloadTimelineNode(float) override {}
    void LoadChapterReference(::StateGraph::Chapter) override {}
    void UnLoadChapterReference() override { ++ChapterReleases; }
    void ReleaseAll() override {}

private:
    // The interface returns references, so the events have to live as long as the component. The
    // fake raises none of them itself. Released and VideoLoaded hand out this same object, so
    // raising it would reach the subscribers of both.
    Engine::Core::Event<> _event;
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, Timeline::IPlayableDirector*>
        _loaded;
    Engine::Core::Event<const std::string&, const std::string&> _failed;
};

// Every clip it was given, and a one-pixel texture for any image reference not in Loading
// (pictures still on their way).
struct FakeResolver : Timeline::IMediaAssetResolver
{
    std::map<std::string, std::shared_ptr<Engine::Media::AudioClip>> Clips;
    std::set<std::string> Loading;
    bool IsLoading(const Engine::Core::AssetRef& reference) override
    {
        return Loading.count(reference.Reference) > 0;
    }
    std::shared_ptr<Engine::Media::AudioClip> FindAudioClip(const Engine::Core::AssetRef& reference) override
    {
        auto it = Clips.find(reference.Reference);
        return it == Clips.end() ? nullptr : it->second;
    }
    std::shared_ptr<Engine::Core::Texture> FindTexture(const Engine::Core::AssetRef& reference) override
    {
        // Null while a picture is in Loading; erasing its name there lets the next call succeed,
        // which plays a late arrival.
        if (reference.Reference.empty() || Loading.count(reference.Reference))
            return nullptr;
        std::shared_ptr<std::uint8_t[]> pixel(new std::uint8_t[4]{200, 200, 200, 255});
        return Engine::Core::Texture::FromRgba(1, 1, pixel);
    }
    std::shared_ptr<Engine::Media::VideoClip> FindVideoClip(const Engine::Core::AssetRef&) override
    {
        return nullptr;
    }
};

// Where the story goes after an interlude: remembers when it was entered and stays there.
struct NextProcessor : StateMachine::NodeProcessor<StateMachine::MemoryReleaseNode>
{
    std::vector<double> EnteredAt;
    // Set by the WorldRig constructor. OnEnter reads it unchecked, so it must be in place before
    // the runner enters a node.
    const Engine::Core::World* World = nullptr;
    StateMachine::NodePtr GetNextNode() override { return nullptr; }
    void OnEnter(StateMachine::MemoryReleaseNode&) override
    {
        EnteredAt.push_back(World->Clock().Time());
        // The state stays at Processing, so the runner is not told to move on and the story rests
        // here.
        SetState(StateMachine::NodeProcessorState::Processing);
    }
};

// Hands out processors by node kind, as the processor factory does.
struct Factory : StateMachine::INodeProcessorFactory
{
    // Not owned: the derived rig holds its processor in a unique_ptr. NextProcessor is kept apart
    // in After and is not part of GetAllNodeProcessors.
    std::vector<StateMachine::INodeProcessor*> Processors;
    NextProcessor After;
    // Chooses by the dynamic type of the node. The node that follows an interlude goes to After;
    // for the others the first processor whose own type fits the node wins, so a CutNode gets the
    // CutNodeProcessor and a StaticPhotoNode the StaticPhotoNodeProcessor. Without a match it
    // returns false and leaves `processor` untouched.
    bool TryGetNodeProcessor(const StateMachine::INode& node,
                             StateMachine::INodeProcessor*& processor) override
    {
        if (dynamic_cast<const StateMachine::MemoryReleaseNode*>(&node))
        {
            processor = &After;
            return true;
        }
        for (auto* p : Processors)
        {
            const bool cut = dynamic_cast<Views::CutNodeProcessor*>(p) &&
                             dynamic_cast<const StateMachine::CutNode*>(&node);
            const bool photo = dynamic_cast<Views::StaticPhotoNodeProcessor*>(p) &&
                               dynamic_cast<const StateMachine::StaticPhotoNode*>(&node);
            if (cut || photo)
            {
                processor = p;
                return true;
            }
        }
        return false;
    }
    std::vector<StateMachine::INodeProcessor*> GetAllNodeProcessors() override { return Processors; }
};

// A node that no processor here plays: where a cut or photo sequence leads.
inline StateMachine::NodePtr Next(const std::string& name)
{
    // The node type matters: Factory recognises MemoryReleaseNode and gives it to NextProcessor,
    // which notes the time of entry. Both sequences are empty, so nothing follows it.
    auto node = std::make_shared<StateMachine::MemoryReleaseNode>(StateMachine::NodeSequence{},
                                                                  StateMachine::NodeSequence{});
    node->SetName(name);
    return node;
}

// A null `next` gives an empty list and not a list holding null, so the node simply has no exit.
inline StateMachine::NodeSequence Outputs(const StateMachine::NodePtr& next)
{
    auto list = std::make_shared<StateMachine::NodeList>();
    if (next)
        list->push_back(next);
    return StateMachine::NodeSequence::Of(list);
}

class WorldRig
{
public:
    WorldRig()
    {
        // The registry is one shared instance, and the registration runs again for each rig in the
        // process. It comes first because SetField needs the type information of the components
        // that the derived rigs create after this constructor.
        auto& registry = Engine::Core::ComponentRegistry::Instance();
        Engine::Render::RegisterRenderComponents(registry);
        Engine::Ui::RegisterUiComponents(registry);
        Engine::Media::RegisterMediaComponents(registry);
        Engine::Physics::RegisterPhysicsComponents(registry);
        Timeline::RegisterTimelineMediaComponents(registry);
        Interaction::RegisterInteractionComponents(registry);
        Views::RegisterInterludeComponents(registry);
        Engine::Physics::Physics::Install(World);
        Engine::Tween::Tweens(World);
        World.SetService<Timeline::IMediaAssetResolver>(&Resolver);
        Processors.After.World = &World;
    }

    // One frame, then the runner's poll.
    void StepFrame()
    {
        // World first, then runner: a cut that completes in this frame is also left in it. With
        // the order reversed the runner would notice one frame, 0.05 s, later.
        World.Step();
        Runner.Update();
    }
    // Frames until `seconds` of game time after the start have passed.
    void Until(double seconds)
    {
        // The margin of 1e-6 absorbs rounding from adding 0.05 many times; without it a sum just
        // short of the target would cost an extra frame. Until(6.0) right after Start runs 120
        // frames. A time already reached runs none, and with a time scale of zero the loop does
        // not end.
        while (Now() < Started + seconds - 1e-6)
            StepFrame();
    }
    double Now() const { return World.Clock().Time(); }
    double Since() const { return Now() - Started; }
    // When the node after the interlude was entered, counted from the start; -1 if not yet.
    double NextEnteredAt() const
    {
        return Processors.After.EnteredAt.empty() ? -1.0 : Processors.After.EnteredAt.front() - Started;
    }

    // The order of these members matters: the scene is created from the world and the runner is
    // built on the factory, so both stand after what they use.
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, Step};
    Engine::Core::Scene& Scene = World.CreateScene("Interlude");
    FakeResolver Resolver;
    Factory Processors;
    // The runner asks this same factory object later on, which is why derived rigs can add their
    // processors after it has been built.
    StateMachine::StateRunner Runner{Processors};
    double Started = 0.0;
};

class CutRig : public WorldRig
{
public:
    CutRig()
    {
        Resolver.Clips["audio/voice"] = Engine::Media::AudioClip::Sine("voice", 440.0f, 3.0f);
        Resolver.Clips["audio/start"] = Engine::Media::AudioClip::Sine("start", 330.0f, 3.0f);
        Resolver.Clips["audio/middle"] = Engine::Media::AudioClip::Sine("middle", 220.0f, 1.0f);
        Resolver.Clips["audio/end"] = Engine::Media::AudioClip::Sine("end", 550.0f, 2.0f);
        {
            // The batch lives until the end of this block and so spans both the creation of the
            // objects and the wiring of their fields. The processor and the first frame come after
            // it has ended, when the handler is complete.
            Engine::Core::Scene::AwakeBatch batch(Scene);
            Title = &Scene.CreateObject("Title").AddComponent<Engine::Ui::Text>();
            Sparks = &Scene.CreateObject("Sparks").AddComponent<Engine::Render::ParticleEffect>();
            White = &Scene.CreateObject("White").AddComponent<Engine::Render::ParticleEffect>();
            Trail = &Scene.CreateObject("Trail").AddComponent<Engine::Render::TrailGraphic>();
            auto& video = Scene.CreateObject("Video");
            Video = &video.AddComponent<Engine::Media::VideoPlayer>();
            VideoFade = &video.AddComponent<Timeline::VideoFadeHandler>();
            VideoFade->SetVideoMaterial(VideoMaterial);
            auto& voice = Scene.CreateObject("VoiceOver");
            VoiceSource = &voice.AddComponent<Engine::Media::AudioSource>();
            VoiceOver = &voice.AddComponent<Timeline::VoiceOverHandler>();
            SetField(*VoiceOver, "_audioSource", Ref(*VoiceSource));
            Hud = &Scene.CreateObject("Hud").AddComponent<FakeHud>();
            Lives = &Scene.CreateObject("Lives").AddComponent<FakeLives>();
            Funds = &Scene.CreateObject("Funds").AddComponent<FakeFunds>();
            Loader = &Scene.CreateObject("Loader").AddComponent<FakeLoader>();
            auto& menu = Scene.CreateObject("Menu");
            MenuCollider = &menu.AddComponent<Engine::Physics::BoxCollider>();
            auto& button = menu.AddComponent<Engine::Ui::Button>();
            Menu = &menu.AddComponent<Interaction::GazeableUiButton>();
            SetField(*Menu, "_button", Ref(button));
            SetField(*Menu, "_boxCollider", Ref(*MenuCollider));

            auto& card = Scene.CreateObject("Cut");
            // Three sources on one object, so a lookup by type could not tell them apart; the
            // fields below assign them in the order start, middle, end.
            Sounds[0] = &card.AddComponent<Engine::Media::AudioSource>();
            Sounds[1] = &card.AddComponent<Engine::Media::AudioSource>();
            Sounds[2] = &card.AddComponent<Engine::Media::AudioSource>();
            Handler = &card.AddComponent<Views::CutHandler>();
            SetField(*Handler, "_text", Ref(*Title));
            SetField(*Handler, "_particleSystem", Ref(*Sparks));
            SetField(*Handler, "_particleSystem_white", Ref(*White));
            SetField(*Handler, "_videoFadeHandler", Ref(*VideoFade));
            SetField(*Handler, "_videoPlayer", Ref(*Video));
            SetField(*Handler, "_voiceOverHandler", Ref(*VoiceOver));
            SetField(*Handler, "_hudView", Ref(*Hud));
            SetField(*Handler, "_lifeCountHandler", Ref(*Lives));
            SetField(*Handler, "_fundsCanvasHandler", Ref(*Funds));
            SetField(*Handler, "_addressableLoader", Ref(*Loader));
            SetField(*Handler, "_menuButton", Ref(*Menu));
            SetField(*Handler, "_trailMaterials", Engine::Core::ValueList{Ref(*Trail)});
            const char* names[] = {"_startCutSceneAudio", "_middleCutSceneAudio", "_endCutSceneAudio"};
            const char* clips[] = {"audio/start", "audio/middle", "audio/end"};
            // Joins the group name and the member name: i = 1 sets
            // "_middleCutSceneAudio._audioSource" to Sounds[1] and
            // "_middleCutSceneAudio._audioClip" to audio/middle.
            for (int i = 0; i < 3; ++i)
            {
                SetField(*Handler, std::string(names[i]) + "._audioSource", Ref(*Sounds[i]));
                SetField(*Handler, std::string(names[i]) + "._audioClip",
                         Value(Engine::Core::AssetRef{clips[i]}));
            }
            // The middle clip lasts one second but has to sound from 2 s until the cut ends, four
            // seconds in a cut of 6, so it loops.
            SetField(*Handler, "_middleCutSceneAudio._loop", Value(true));
        }
        Processor = std::make_unique<Views::CutNodeProcessor>(Handler->SelfHandle());
        Processors.Processors.push_back(Processor.get());
        // One frame runs with no node before a test begins. The clock therefore already stands
        // past zero when Start is called, and times are taken relative to Started.
        StepFrame();
    }

    std::shared_ptr<StateMachine::CutNode>
    Cut(int timer, std::string clip = {}, bool check = false,
        ::StateGraph::Chapter chapter = ::StateGraph::Chapter::Chapter2)
    {
        auto node =
            std::make_shared<StateMachine::CutNode>(StateMachine::NodeSequence{}, Outputs(Next("After")));
        // Current() returns this name while the cut is on; "After" would mean the story has moved
        // on.
        node->SetName("Title");
        node->CutText = "Kapitola 2\nNový domov";
        node->Timer = timer;
        node->AudioClip = Engine::Core::AssetRef{std::move(clip)};
        node->CheckDownloadStatus = check;
        node->Chapter = chapter;
        return node;
    }
    // Enters the node now; times are counted from here.
    void Start(const std::shared_ptr<StateMachine::CutNode>& node)
    {
        // Start and one Update enter the node without a world frame, so a test can check what
        // entry alone has done before time passes.
        Runner.Start(node);
        Runner.Update();
        Started = Now();
    }
    std::string Current() const { return Runner.CurrentNode() ? Runner.CurrentNode()->Name() : ""; }
    float TextAlpha() const { return Title->Color().A; }
    float TrailAlpha() const { return Trail->Color().A; }

    Engine::Ui::Text* Title = nullptr;
    Engine::Render::ParticleEffect* Sparks = nullptr;
    Engine::Render::ParticleEffect* White = nullptr;
    Engine::Render::TrailGraphic* Trail = nullptr;
    Engine::Media::VideoPlayer* Video = nullptr;
    Timeline::VideoFadeHandler* VideoFade = nullptr;
    std::shared_ptr<Engine::Core::Material> VideoMaterial = std::make_shared<Engine::Core::Material>("Video");
    Engine::Media::AudioSource* VoiceSource = nullptr;
    Timeline::VoiceOverHandler* VoiceOver = nullptr;
    FakeHud* Hud = nullptr;
    FakeLives* Lives = nullptr;
    FakeFunds* Funds = nullptr;
    FakeLoader* Loader = nullptr;
    Engine::Physics::BoxCollider* MenuCollider = nullptr;
    Interaction::GazeableUiButton* Menu = nullptr;
    Engine::Media::AudioSource* Sounds[3] = {};
    Views::CutHandler* Handler = nullptr;
    // Declared in the derived class, so it is destroyed before the world and the handler it refers
    // to.
    std::unique_ptr<Views::CutNodeProcessor> Processor;
};

class PhotoRig : public WorldRig
{
public:
    explicit PhotoRig(int lives = 3, float timeInterval = 1.0f, int frames = 3)
    {
        Store.SetString("CHECKPOINT", "Checkpoint");
        Store.SetInt("LIVES", lives);
        Game = std::make_unique<GameManagers::GameManager>(Store, "CHECKPOINT", "", "LIVES", 3);
        // The lambdas hold `this`, so the rig has to stay at its address. The times are plain
        // clock times, not counted from Started; subtract Started to compare them with Since().
        Game->Retry().Subscribe([this](const std::string& node) { Retries.push_back({Now(), node}); });
        Game->Restart().Subscribe([this] { Restarts.push_back(Now()); });
        Resolver.Clips["audio/photo"] = Engine::Media::AudioClip::Sine("photo", 660.0f, 0.2f);
        {
            Engine::Core::Scene::AwakeBatch batch(Scene);
            Engine::Core::ValueList images;
            for (int i = 0; i < frames; ++i)
            {
                Frames.push_back(
                    &Scene.CreateObject("Frame" + std::to_string(i)).AddComponent<Engine::Ui::Image>());
                // Same order as Frames, so Frames[i] is the picture the view holds at index i.
                images.push_back(Ref(*Frames.back()));
            }
            auto& video = Scene.CreateObject("Video");
            Video = &video.AddComponent<Engine::Media::VideoPlayer>();
            VideoFade = &video.AddComponent<Timeline::VideoFadeHandler>();
            VideoFade->SetVideoMaterial(VideoMaterial);
            Funds = &Scene.CreateObject("Funds").AddComponent<FakeFunds>();
            GameOver = &Scene.CreateObject("GameOver").AddComponent<FakeGameOver>();
            auto& view = Scene.CreateObject("Photos");
            Sound = &view.AddComponent<Engine::Media::AudioSource>();
            Sound->SetClip(Resolver.Clips["audio/photo"]);
            View = &view.AddComponent<Views::StaticPhotoViewHandler>();
            SetField(*View, "_images", images);
            SetField(*View, "_videoFadeHandler", Ref(*VideoFade));
            SetField(*View, "_videoPlayer", Ref(*Video));
            SetField(*View, "_fundsCanvasHandler", Ref(*Funds));
            SetField(*View, "_audioSource", Ref(*Sound));
            SetField(*View, "_timeInterval", Value(timeInterval));
            SetField(*View, "_animationTime", Value(0.5f));
        }
        // The processor gets the game manager as a raw pointer; Game is declared before Processor
        // and so outlives it.
        Processor = std::make_unique<Views::StaticPhotoNodeProcessor>(View->SelfHandle(), Game.get(),
                                                                      GameOver->SelfHandle());
        Processors.Processors.push_back(Processor.get());
        StepFrame();
    }

    std::shared_ptr<StateMachine::StaticPhotoNode>
    Photos(float duration, int photos, ::StateGraph::StateNodeType type, bool withNext = true)
    {
        // With `withNext` false the node has no outputs, which gives a story that ends with the
        // photos.
        auto node = std::make_shared<StateMachine::StaticPhotoNode>(
            StateMachine::NodeSequence{}, Outputs(withNext ? Next("After") : nullptr));
        node->SetName("Photos");
        // Names count from 1: three photos give image/photo_1 to image/photo_3. Putting one of
        // them in Resolver.Loading holds that picture back. The number of photos is independent of
        // the number of frames in the view.
        for (int i = 0; i < photos; ++i)
            node->PhotoSprites->push_back(Engine::Core::AssetRef{"image/photo_" + std::to_string(i + 1)});
        node->Duration = duration;
        node->BackgroundTexture = Engine::Core::AssetRef{"texture/background"};
        node->NodeType = type;
        // Three different figures, so that two of them swapped would show in FakeFunds::Changes.
        node->Savings = 5000;
        node->SavingsDelta = 500;
        node->SavingsChangeDelay = 3.0f;
        return node;
    }
    // Enters the node now; times are counted from here.
    void Start(const std::shared_ptr<StateMachine::StaticPhotoNode>& node)
    {
        Runner.Start(node);
        Runner.Update();
        Started = Now();
    }
    std::string Current() const { return Runner.CurrentNode() ? Runner.CurrentNode()->Name() : ""; }
    // Reads the store and not the game manager, so it shows what was really saved.
    int LivesLeft() const { return Store.GetInt("LIVES"); }

    struct RetryAt
    {
        double At;
        std::string Node;
    };
    Engine::Settings::MemorySettingsStore Store;
    std::unique_ptr<GameManagers::GameManager> Game;
    std::vector<RetryAt> Retries;
    std::vector<double> Restarts;
    std::vector<Engine::Ui::Image*> Frames;
    Engine::Media::VideoPlayer* Video = nullptr;
    Timeline::VideoFadeHandler* VideoFade = nullptr;
    std::shared_ptr<Engine::Core::Material> VideoMaterial = std::make_shared<Engine::Core::Material>("Video");
    FakeFunds* Funds = nullptr;
    FakeGameOver* GameOver = nullptr;
    Engine::Media::AudioSource* Sound = nullptr;
    Views::StaticPhotoViewHandler* View = nullptr;
    std::unique_ptr<Views::StaticPhotoNodeProcessor> Processor;
};

} // namespace InterludeTests
