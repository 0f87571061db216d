/*
 * Loads a story's graph and media up front and hands them to scene components from memory. The
 * StoryServices constructor reads the graph, registers the decoders and installs the object as
 * three world services. Preload then fills _held, which the Find methods and BindScene read
 * through Held, the one lookup that also logs misses. The setup components further down do their
 * work in Awake and reach clips and the graph through the world's services. The order is therefore
 * construct, preload to the end, then open a scene: a clip asked for earlier is logged and comes
 * back null.
 */
#include "app/StoryServices.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/render/Components.h"
#include "engine/timeline/TimelineAsset.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/tween/TweenManager.h"
#include "interaction/GazeableButtons.h"
#include "story/graph/GraphJson.h"
#include "story/graph/StateGraphNodes.h"
#include "story/state_machine/StateRunnerMono.h"
#include "timeline/IVideoPlayer.h"
#include "timeline/VoiceOverHandler.h"
#include "views/decisions/TimerUIView.h"

#include <algorithm>
#include <stdexcept>

namespace App
{

namespace Core = Engine::Core;
namespace Assets = Engine::Assets;
namespace Media = Engine::Media;
namespace Render = Engine::Render;
namespace Tween = Engine::Tween;
using Core::Log;
namespace fs = std::filesystem;

namespace
{
bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The authored "_audioClip" of a component whose sound the asset layer gives it.
Core::AssetRef AudioClipField(const Core::Component& component)
{
    // Looks the type up by the component's dynamic type, so one function serves timers and buttons
    // without either exposing its reference. An unregistered type, a missing field, a field of
    // another kind and an unset value all give an empty reference, which Held turns into null
    // without an error line.
    const Core::TypeInfo* info = Core::ComponentRegistry::Instance().Find(std::type_index(typeid(component)));
    const Core::FieldInfo* field = info ? info->FindField("_audioClip") : nullptr;
    if (!field || field->Kind != Core::ValueKind::Asset)
        return {};
    const Core::Value value = field->Get(component);
    return value.IsNone() ? Core::AssetRef{} : value.AsAsset();
}
} // namespace

// ---- the services -----------------------------------------------------------------------

StoryServices::StoryServices(Core::World& world, Assets::AssetSystem* assets, fs::path content)
    : _world(world), _assets(assets), _content(std::move(content))
{
    const fs::path graphFile = _content / StoryGraphFile;
    if (fs::exists(graphFile))
    {
        ::StateGraph::GraphLoadResult loaded;
        // With a catalog the story is checked against it like every other content file.
        Assets::AssetSystem::CheckedFile checked;
        // Three outcomes follow: no catalog, or a file the catalog check reports as Outside, is
        // read straight from disk; checked text is parsed from memory, with the path passed along
        // with it; otherwise the check's error is logged and nothing is parsed.
        if (_assets)
            checked = _assets->ReadCheckedContentFile(graphFile);
        if (!_assets || checked.Outside)
            loaded = ::StateGraph::LoadGraphFromFile(graphFile);
        else if (checked.Text)
            loaded = ::StateGraph::LoadGraphFromString(*checked.Text, graphFile.string());
        else
            Log::Error(checked.Error);
        for (const auto& error : loaded.Errors)
            Log::Error(error.ToString());
        if (!loaded.Ok())
            Log::Error("The story graph " + graphFile.string() + " cannot be used; the story cannot start");
        // Can be null after a failed load. Construction still completes, so the media services
        // work and LoadGraph reports the missing graph when it is asked for.
        _graph = loaded.Graph;
    }
    if (_assets)
        RegisterDecoders();
    // One registration per interface, since the world finds a service by its interface type. The
    // world keeps pointers to this object, which is why the destructor has to take them back.
    _world.SetService<Timeline::IMediaAssetResolver>(this);
    _world.SetService<Timeline::IGarbageCollector>(this);
    _world.SetService<StateMachine::IStoryGraphSource>(this);
}

// Withdraws each service only while it is still this object, so a replacement installed later
// stays in place. The asset system must outlive this object because the held references are
// released here.
StoryServices::~StoryServices()
{
    *_alive = false;
    if (_world.FindService<Timeline::IMediaAssetResolver>() == this)
        _world.SetService<Timeline::IMediaAssetResolver>(nullptr);
    if (_world.FindService<Timeline::IGarbageCollector>() == this)
        _world.SetService<Timeline::IGarbageCollector>(nullptr);
    if (_world.FindService<StateMachine::IStoryGraphSource>() == this)
        _world.SetService<StateMachine::IStoryGraphSource>(nullptr);
    // Preload keeps one asset system reference per key of _held, so one Release for each entry
    // balances the count.
    if (_assets)
        for (const auto& [reference, asset] : _held)
            _assets->Release(reference);
}

// The decoders capture nothing, so they don't depend on this object's lifetime or touch its
// members from a worker thread. A new asset type that the story preloads needs its decoder
// registered here if the asset system has none for it.
void StoryServices::RegisterDecoders()
{
    // Sounds decode straight from the verified file (FFmpeg reads it), on the asset workers.
    _assets->RegisterAssetType(Assets::AssetType::AudioClip,
                               {false, [](const Assets::DecodeInput& in) {
                                    Media::AudioClipLoadResult loaded = Media::LoadAudioClip(in.Path);
                                    // The return value has no place for an error, so a failed
                                    // decode leaves by exception with the loader's message.
                                    if (!loaded.Clip)
                                        throw std::runtime_error(loaded.Error);
                                    return Assets::MakeDecoded(std::move(loaded.Clip));
                                }});
    _assets->RegisterAssetType(Assets::AssetType::Timeline, {true, [](const Assets::DecodeInput& in) {
                                   // Works from the bytes handed in rather than from a path,
                                   // unlike the sound decoder. The entry's file name goes to the
                                   // parser next to the text.
                                   std::string text(in.Bytes->begin(), in.Bytes->end());
                                   auto timeline = std::make_shared<Engine::Timeline::TimelineAsset>(
                                       Engine::Timeline::ParseTimeline(text, in.Entry.File));
                                   return Assets::MakeDecoded(std::move(timeline));
                               }});
}

std::vector<std::string> StoryServices::PreloadList() const
{
    std::vector<std::string> list;
    if (!_assets)
        return list;
    const Assets::Catalog& catalog = _assets->GetCatalog();
    // Timelines and sounds are small: all of them. Stills are large: the ones the story's
    // endings blend to.
    for (const Assets::CatalogEntry& entry : catalog.Entries())
        if (entry.Type == Assets::AssetType::Timeline || entry.Type == Assets::AssetType::AudioClip)
            list.push_back(entry.Reference);
    if (_graph)
        for (const auto& node : _graph->Nodes())
            if (const auto* scene = dynamic_cast<const ::StateGraphNodes::TimelineNode*>(node.get()))
            {
                // Several nodes can end on the same still, and it must be loaded and counted once.
                // End stills A, B, A add only A and B to the list. Nodes without an end still have
                // an empty reference and add nothing.
                const std::string& still = scene->EndTexture().Reference;
                if (!still.empty() && !Contains(list, still))
                    list.push_back(still);
            }
    return list;
}

// Counts the whole list into _pending before the first load starts, then takes one off for each
// reference that ends, whether loaded, failed or absent from the catalog. With three references,
// one of them absent, the count goes 3, 2 in the loop and reaches 0 on the second completion. A
// second call overwrites both the count and the callback, so it must wait until the first preload
// has ended.
void StoryServices::Preload(std::function<void()> done)
{
    _done = std::move(done);
    _preloadStarted = true;
    const std::vector<std::string> list = PreloadList();
    _pending = static_cast<int>(list.size());
    if (_pending == 0)
    {
        // Moves the callback out of the member before running it, so it runs once and _done is
        // already empty if the callback calls back into this object.
        if (_done)
            std::exchange(_done, nullptr)();
        return;
    }
    for (const std::string& reference : list)
    {
        if (!_assets->GetCatalog().Find(reference))
        {
            // A still the story names but the catalog lacks: reported, not waited for.
            Log::Error("StoryServices: " + reference + " is named by the story but not in the catalog");
            --_pending;
            continue;
        }
        auto load = _assets->LoadAsset(reference);
        // The completion can arrive after this object is gone. The weak pointer expires together
        // with _alive, and it has to be tested before any member is touched.
        load->OnCompleted([this, alive = std::weak_ptr<bool>(_alive), reference](Assets::Operation& operation) {
            if (alive.expired())
                return;
            auto& result = static_cast<Assets::LoadOperation&>(operation);
            if (result.Succeeded())
            {
                // One reference held per asset: a second load of it gives the extra one back.
                if (_held.count(reference))
                    _assets->Release(reference);
                else
                    _held[reference] = std::make_shared<Assets::Asset>(result.Result());
            }
            else
                Log::Error("StoryServices: " + reference + " could not be loaded: " + result.Error());
            // Failed loads count down as well; otherwise one broken file would keep the story from
            // ever opening.
            if (--_pending == 0 && _done)
                std::exchange(_done, nullptr)();
        });
    }
    // Covers the case where no completion brings the count to zero, such as a list whose
    // references are all absent from the catalog. If a completion has already run the callback,
    // _done is empty and nothing runs twice.
    if (_pending == 0 && _done)
        std::exchange(_done, nullptr)();
}

// Answers from _held alone and starts no load. The pointer belongs to _held, whose entries stay
// until this object is destroyed, so callers may use it but not keep it longer than that. An empty
// reference means nothing was authored and is not an error.
const Assets::Asset* StoryServices::Held(const std::string& reference, const char* wanted)
{
    if (reference.empty())
        return nullptr;
    auto it = _held.find(reference);
    if (it != _held.end())
        return it->second.get();
    // Each missing reference is logged once, however many objects ask for it. The message
    // separates an asset that the catalog has but the preload didn't bring in from one the catalog
    // doesn't know.
    if (!Contains(_reported, reference))
    {
        _reported.push_back(reference);
        const bool known = _assets && _assets->GetCatalog().Find(reference);
        Log::Error("StoryServices: the " + std::string(wanted) + " " + reference +
                   (known ? " was not preloaded" : " is not in the catalog"));
    }
    return nullptr;
}

std::shared_ptr<Media::AudioClip> StoryServices::FindAudioClip(const Core::AssetRef& reference)
{
    const Assets::Asset* asset = Held(reference.Reference, "audio clip");
    return asset ? asset->As<Media::AudioClip>() : nullptr;
}

std::shared_ptr<Core::Texture> StoryServices::FindTexture(const Core::AssetRef& reference)
{
    const Assets::Asset* asset = Held(reference.Reference, "texture");
    return asset ? asset->As<Core::Texture>() : nullptr;
}

std::shared_ptr<Media::VideoClip> StoryServices::FindVideoClip(const Core::AssetRef& reference)
{
    // Scene videos are the content loader's, one at a time; only preloaded ones resolve here.
    const Assets::Asset* asset = Held(reference.Reference, "video clip");
    if (!asset)
        return nullptr;
    // An asset of this kind carries a file path instead of a clip, so the clip is made from the
    // file on each lookup. Other assets are asked for the clip itself.
    if (auto file = asset->As<Assets::VideoClipAsset>())
        return Media::VideoClip::FromFile(file->Path);
    return asset->As<Media::VideoClip>();
}

void StoryServices::CollectGarbage()
{
    if (_assets)
        _assets->CollectGarbage();
}

// Reads no file: callers share the graph parsed in the constructor. Both "story" and "story.json"
// name it, and any other reference is refused, so a misspelt name in a scene doesn't quietly start
// this story.
std::shared_ptr<::StateGraph::StateGraph> StoryServices::LoadGraph(const Core::AssetRef& reference)
{
    if (reference.Reference != StoryGraphReference && reference.Reference != StoryGraphFile)
    {
        Log::Error("StoryServices: no story graph " + reference.Reference + " (the content folder's graph is \"" +
                   StoryGraphReference + "\")");
        return nullptr;
    }
    if (!_graph)
        Log::Error("StoryServices: the content folder has no usable " + std::string(StoryGraphFile));
    return _graph;
}

void StoryServices::BindScene(Core::Scene& scene)
{
    for (Engine::Timeline::TimelineDirector* director : scene.FindComponents<Engine::Timeline::TimelineDirector>(true))
    {
        const std::string& reference = director->AssetReference().Reference;
        // A director that already has a timeline keeps it, and one that names none is left alone
        // without an error.
        if (director->Asset() || reference.empty())
            continue;
        const Assets::Asset* asset = Held(reference, "timeline");
        // Held logs a missing reference only once, so this line names every director that goes
        // without its timeline. It also catches an asset that was held but isn't a timeline.
        if (auto timeline = asset ? asset->As<Engine::Timeline::TimelineAsset>() : nullptr)
            director->SetAsset(timeline);
        else
            Log::Error("StoryServices: the director " + director->Object().Path() + " has no timeline " + reference);
    }
    for (Views::TimerUIView* timer : scene.FindComponents<Views::TimerUIView>(true))
        if (auto clip = FindAudioClip(AudioClipField(*timer)))
            timer->SetAudioClip(std::move(clip));
    for (Interaction::GazeableUiButton* button : scene.FindComponents<Interaction::GazeableUiButton>(true))
        if (auto clip = FindAudioClip(AudioClipField(*button)))
            button->SetAudioClip(std::move(clip));
}

// ---- scene components -------------------------------------------------------------------

void PlaythroughSetup::Describe(Core::TypeSchema<PlaythroughSetup>& s)
{
    using Settings = StateMachine::NodeProcessorFactorySettings;
    constexpr const char* prefix = "_nodeProcessorFactorySettings.";
    // Builds the dotted name, such as "_nodeProcessorFactorySettings.VideoPlayer", and binds it to
    // a member of the nested settings. Scene files use these names, so changing one detaches the
    // references authored under it. A new reference needs a line here and a matching copy in
    // Awake.
    auto field = [&](const char* name, StateMachine::ComponentRef Settings::*member) {
        s.Field(std::string(prefix) + name, &PlaythroughSetup::_nodeProcessorFactorySettings, member);
    };
    s.Field("_driver", &PlaythroughSetup::_driver).Field("_storyGraph", &PlaythroughSetup::_storyGraph);
    field("VideoPlayer", &Settings::VideoPlayer);
    field("AddressablesManager", &Settings::AddressablesManager);
    field("DecisionsHandler", &Settings::DecisionsHandler);
    field("GameOverHandler", &Settings::GameOverHandler);
    field("LifeCountHandler", &Settings::LifeCountHandler);
    field("CutHandler", &Settings::CutHandler);
    field("StaticPhotoViewHandler", &Settings::StaticPhotoViewHandler);
    field("TransitionAudioPlayer", &Settings::TransitionAudioPlayer);
    field("TimelineNodeReferencesHandler", &Settings::TimelineNodeReferencesHandler);
    field("TimelineManager", &Settings::TimelineManager);
}

void PlaythroughSetup::Awake()
{
    StateMachine::StateRunnerMono* driver = _driver.Get();
    if (!driver)
    {
        Log::Error("PlaythroughSetup on " + Object().Path() + " has no driver to set up");
        return;
    }
    // An existing runner means the driver has already been built from its settings, so filling
    // them in now would come too late.
    if (driver->Runner())
    {
        Log::Error("PlaythroughSetup on " + Object().Path() +
                   " comes after its driver in the scene file; the driver was built without its references");
        return;
    }
    StateMachine::NodeProcessorFactorySettings& settings = driver->FactorySettings();
    const auto& mine = _nodeProcessorFactorySettings;
    // Copied member by member, so anything else in the driver's settings keeps the value it had.
    settings.VideoPlayer = mine.VideoPlayer;
    settings.AddressablesManager = mine.AddressablesManager;
    settings.DecisionsHandler = mine.DecisionsHandler;
    settings.GameOverHandler = mine.GameOverHandler;
    settings.LifeCountHandler = mine.LifeCountHandler;
    settings.CutHandler = mine.CutHandler;
    settings.StaticPhotoViewHandler = mine.StaticPhotoViewHandler;
    settings.TransitionAudioPlayer = mine.TransitionAudioPlayer;
    settings.TimelineNodeReferencesHandler = mine.TimelineNodeReferencesHandler;
    settings.TimelineManager = mine.TimelineManager;

    // The default _storyGraph is the reference LoadGraph accepts. A null graph is passed on to the
    // driver as it is, with the reason already logged by the source.
    if (auto* source = World().FindService<StateMachine::IStoryGraphSource>())
        driver->SetStateGraph(source->LoadGraph(Core::AssetRef{_storyGraph}));
    else
        Log::Error("PlaythroughSetup: no story graph source installed");

    // Captures the world rather than this component, so clearing the tween cache doesn't need the
    // component to be alive. The world has to outlive the driver's use of the callback.
    Core::World* world = &World();
    driver->SetTweenCacheClearer([world] { Tween::Tweens(*world).ClearCachedTweens(); });
    // The driver may ask for a fade after this component is gone. The handle then gives null and
    // the request does nothing.
    auto self = HandleTo(this);
    driver->SetVideoVolumeFader([self](float target, float seconds) {
        if (PlaythroughSetup* me = self.Get())
            me->FadeVideoVolume(target, seconds);
    });
}

void PlaythroughSetup::FadeVideoVolume(float target, float seconds)
{
    // The cast gives null both for an unset reference and for a component that isn't a video
    // player, so both end at the error below.
    auto* video = dynamic_cast<Timeline::IVideoPlayer*>(_nodeProcessorFactorySettings.VideoPlayer.Get());
    Media::VideoPlayer* engine = video ? video->EngineVideoPlayer() : nullptr;
    // Prefers the source that audio track 0 is routed to, and falls back to an audio source on the
    // player's own object when none is routed.
    Media::AudioSource* output = engine ? engine->GetTargetAudioSource(0) : nullptr;
    if (!output && engine)
        output = engine->GetComponent<Media::AudioSource>();
    if (!output)
    {
        Log::Error("PlaythroughSetup: the video player has no audio output to fade");
        return;
    }
    // The tween goes on after this method returns, so its getter and setter hold a handle by value
    // instead of the local pointer.
    Core::Handle<Media::AudioSource> source = output->HandleTo(output);
    Tween::Tweens(World()).To<float>(
        source, [source] { return source->Volume(); }, [source](float v) { source->SetVolume(v); }, target, seconds);
}

void VideoMaterialBinding::Describe(Core::TypeSchema<VideoMaterialBinding>& s)
{
    s.Field("_videoPlayer", &VideoMaterialBinding::_videoPlayer).Field("_renderer", &VideoMaterialBinding::_renderer);
}

void VideoMaterialBinding::Awake()
{
    Media::VideoPlayer* player = _videoPlayer.Get();
    Render::MeshRenderer* renderer = _renderer.Get();
    if (!player || !renderer)
    {
        Log::Error("VideoMaterialBinding on " + Object().Path() + " needs a video player and a renderer");
        return;
    }
    // Passes on the material the renderer has at this moment. One assigned to the renderer later
    // isn't forwarded by this component.
    player->SetTargetMaterial(renderer->Material());
}

void AudioClipBinding::Describe(Core::TypeSchema<AudioClipBinding>& s)
{
    s.Field("_audioSource", &AudioClipBinding::_audioSource).Field("_clip", &AudioClipBinding::_clip);
}

void AudioClipBinding::Awake()
{
    Media::AudioSource* source = _audioSource.Get();
    if (!source)
    {
        Log::Error("AudioClipBinding on " + Object().Path() + " has no audio source");
        return;
    }
    // Goes through the world's resolver, which StoryServices answers from preloaded assets, so the
    // preload must have ended before this component awakes. A missing resolver and an unloaded
    // clip are reported the same way, and the source keeps what it had.
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    std::shared_ptr<Media::AudioClip> clip = resolver ? resolver->FindAudioClip(_clip) : nullptr;
    if (!clip)
    {
        Log::Error("AudioClipBinding on " + Object().Path() + ": the clip " + _clip.Reference + " is not loaded");
        return;
    }
    source->SetClip(std::move(clip));
}

void VoiceOverClips::Describe(Core::TypeSchema<VoiceOverClips>& s)
{
    s.Field("_voiceOverHandler", &VoiceOverClips::_voiceOverHandler).Field("_voiceOvers", &VoiceOverClips::_voiceOvers);
}

void VoiceOverClips::Awake()
{
    Timeline::VoiceOverHandler* handler = _voiceOverHandler.Get();
    if (!handler)
    {
        Log::Error("VoiceOverClips on " + Object().Path() + " has no voice-over handler");
        return;
    }
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    // Clips that can't be found are left out rather than stored as null, so positions may shift:
    // of three references with the second missing, the handler gets the first and third. The list
    // is handed over even when it ends up empty.
    std::vector<std::shared_ptr<Media::AudioClip>> clips;
    for (const Core::AssetRef& reference : _voiceOvers)
        if (auto clip = resolver ? resolver->FindAudioClip(reference) : nullptr)
            clips.push_back(std::move(clip));
        else
            Log::Error("VoiceOverClips on " + Object().Path() + ": the clip " + reference.Reference + " is not loaded");
    handler->SetVoiceOvers(std::move(clips));
}

// Registers each component under the name given as a string, which is independent of the C++ class
// name. Renaming a class is harmless to scene files as long as its string stays the same.
void RegisterStoryServiceComponents(Core::ComponentRegistry& registry)
{
    registry.Register<PlaythroughSetup>("PlaythroughSetup");
    registry.Register<VideoMaterialBinding>("VideoMaterialBinding");
    registry.Register<AudioClipBinding>("AudioClipBinding");
    registry.Register<VoiceOverClips>("VoiceOverClips");
}

} // namespace App
