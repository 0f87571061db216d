/*
 * Loads the story graph, installs one object as several of the world's services and answers their
 * lookups from assets already in memory. Preload fills _held, one asset system reference per
 * entry, and the lookahead holds the large pictures beside it; the Find methods go through Held,
 * which tries the two in that order. The constructor has to run before Preload, since it registers
 * the decoders the loads depend on. The destructor takes the services back and returns the
 * references, so the world and the asset system must outlive this object.
 */
#include "content/StoryServices.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioClipDecoder.h"
#include "engine/media/Captions.h"
#include "engine/media/VideoClip.h"
#include "engine/timeline/TimelineAsset.h"
#include "engine/timeline/TimelineDecoder.h"
#include "story/graph/GraphJson.h"
#include "story/graph/StateGraphNodes.h"

#include <algorithm>

namespace Content
{

namespace Core = Engine::Core;
namespace Assets = Engine::Assets;
namespace Media = Engine::Media;
using Core::Log;
namespace fs = std::filesystem;

namespace
{
bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

// ---- the services -----------------------------------------------------------------------

StoryServices::StoryServices(Core::World& world, Assets::AssetSystem* assets, fs::path content)
    : _world(world), _assets(assets), _content(std::move(content))
{
    // A folder without the graph file is not reported here: _graph stays null, and LoadGraph logs
    // it once somebody asks for the story.
    const fs::path graphFile = _content / StoryGraphFile;
    if (fs::exists(graphFile))
    {
        ::StateGraph::GraphLoadResult loaded;
        // With a catalog the story is checked against it like every other content file.
        Assets::AssetSystem::CheckedFile checked;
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
        _graph = loaded.Graph;
    }
    // Must come before the first load. DefaultDecoder turns sounds and captions into raw bytes and
    // timelines into text, which the As calls of FindAudioClip, FindCaptions and FindTimeline
    // could not use.
    if (_assets)
    {
        Engine::Media::RegisterAudioClipDecoder(*_assets);
        Engine::Media::RegisterCaptionDecoder(*_assets);
        Engine::Timeline::RegisterTimelineDecoder(*_assets);
    }
    _world.SetService<Timeline::IMediaAssetResolver>(this);
    _world.SetService<Timeline::ICaptionSource>(this);
    _world.SetService<Timeline::IGarbageCollector>(this);
    _world.SetService<Engine::Timeline::ITimelineSource>(this);
    _world.SetService<Engine::Ui::ISpriteSource>(this);
    _world.SetService<StateMachine::IStoryGraphSource>(this);
    _pictures.SetAssetSystem(_assets);
    _world.SetService<Nardel::Addressables::PictureLookahead>(&_pictures);
}

StoryServices::~StoryServices()
{
    *_alive = false;
    // Each service is cleared only while it still points here, so one that something else has
    // installed in the meantime stays in place.
    if (_world.FindService<Timeline::IMediaAssetResolver>() == this)
        _world.SetService<Timeline::IMediaAssetResolver>(nullptr);
    if (_world.FindService<Timeline::ICaptionSource>() == this)
        _world.SetService<Timeline::ICaptionSource>(nullptr);
    if (_world.FindService<Timeline::IGarbageCollector>() == this)
        _world.SetService<Timeline::IGarbageCollector>(nullptr);
    if (_world.FindService<Engine::Timeline::ITimelineSource>() == this)
        _world.SetService<Engine::Timeline::ITimelineSource>(nullptr);
    if (_world.FindService<Engine::Ui::ISpriteSource>() == this)
        _world.SetService<Engine::Ui::ISpriteSource>(nullptr);
    if (_world.FindService<StateMachine::IStoryGraphSource>() == this)
        _world.SetService<StateMachine::IStoryGraphSource>(nullptr);
    if (_world.FindService<Nardel::Addressables::PictureLookahead>() == &_pictures)
        _world.SetService<Nardel::Addressables::PictureLookahead>(nullptr);
    // The world no longer offers the lookahead at this point, so nobody can find it there and ask
    // for pictures again. The loop after it gives back the one reference that Preload kept for
    // each entry of _held.
    _pictures.ReleaseAll();
    if (_assets)
        for (const auto& [reference, asset] : _held)
            _assets->Release(reference);
}

// Gives the references in catalog order; Preload sorts its own copy by size. An interlude sprite
// is already taken by its type in the first pass, so the second pass checks for duplicates and
// adds only interlude entries of other types. Without an asset system the list is empty.
std::vector<std::string> StoryServices::PreloadList() const
{
    std::vector<std::string> list;
    if (!_assets)
        return list;
    const Assets::Catalog& catalog = _assets->GetCatalog();
    // Timelines, sounds, their captions and sprites (the overlays' emojis and pictures) are
    // small and fetched by the scene's components when they awake: all of them.
    for (const Assets::CatalogEntry& entry : catalog.Entries())
        if (entry.Type == Assets::AssetType::Timeline || entry.Type == Assets::AssetType::AudioClip ||
            entry.Type == Assets::AssetType::Captions || entry.Type == Assets::AssetType::Sprite)
            list.push_back(entry.Reference);
    // The interlude screens' sprites.
    for (const Assets::CatalogEntry& entry : catalog.Entries())
        if (entry.Reference.starts_with("interlude/") && !Contains(list, entry.Reference))
            list.push_back(entry.Reference);
    return list;
}

// Walks the graph's nodes and collects their pictures, each once, however many nodes share it. A
// picture that PreloadList already covers, such as a photo the catalog types as a sprite, is left
// out, because it stays in _held and needs no loading on demand.
std::vector<std::string> StoryServices::PictureList() const
{
    std::vector<std::string> list;
    if (!_graph)
        return list;
    const std::vector<std::string> preloaded = PreloadList();
    auto add = [&](const std::string& reference)
    {
        if (!reference.empty() && !Contains(list, reference) && !Contains(preloaded, reference))
            list.push_back(reference);
    };
    for (const auto& node : _graph->Nodes())
    {
        if (const auto* scene = dynamic_cast<const ::StateGraphNodes::TimelineNode*>(node.get()))
            add(scene->EndTexture().Reference);
        else if (const auto* photos = dynamic_cast<const ::StateGraphNodes::StaticPhotoNode*>(node.get()))
        {
            for (const Core::AssetRef& photo : *photos->PhotoSprites())
                add(photo.Reference);
            add(photos->BackgroundTexture().Reference);
        }
    }
    return list;
}

void StoryServices::Preload(std::function<void()> done)
{
    _done = std::move(done);
    _preloadStarted = true;
    std::vector<std::string> list = PreloadList();
    // The largest first: the workers check and decode side by side, and the preload lasts as
    // long as its last file; a big picture queued last kept them waiting on one worker.
    if (_assets)
    {
        const auto size = [this](const std::string& reference)
        {
            const Assets::CatalogEntry* entry = _assets->GetCatalog().Find(reference);
            return entry ? entry->Size : 0;
        };
        // Stable, so files of equal size keep their catalog order: sizes 5, 20, 5 become 20, 5, 5
        // with the earlier 5 still ahead.
        std::stable_sort(list.begin(), list.end(),
                         [&](const std::string& a, const std::string& b) { return size(a) > size(b); });
    }
    // The whole list is counted before any load starts. Counting up inside the loop would let a
    // load that finishes early bring the number to zero, and `done` would run while others had yet
    // to begin.
    _pending = static_cast<int>(list.size());
    // A picture the story names but the catalog lacks is told at once, as it was when every
    // picture was preloaded, not first when its node comes.
    if (_assets)
        for (const std::string& reference : PictureList())
            if (!_assets->GetCatalog().Find(reference))
                Log::Error("StoryServices: " + reference + " is named by the story but not in the catalog");
    if (_pending == 0)
    {
        // The exchange empties _done before the call, so it runs once, and a callback that itself
        // calls Preload does not have its new _done wiped afterwards.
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
            // No load is started for this entry, so no completion will count it down; without this
            // line _pending would never reach zero.
            --_pending;
            continue;
        }
        auto load = _assets->LoadAsset(reference);
        load->OnCompleted(
            [this, alive = std::weak_ptr<bool>(_alive), reference](Assets::Operation& operation)
            {
                // The callback holds only a weak pointer to _alive, which expires with this
                // object. A load that ends later returns here before it touches a member.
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
                // Failed loads count down too, so one broken file cannot keep the story from
                // opening. With three loads, `done` runs on the third completion, whichever that
                // is.
                if (--_pending == 0 && _done)
                    std::exchange(_done, nullptr)();
            });
    }
    // Needed when the last entries counted were skipped in the loop, as no callback follows them.
    // If a completion has already run `done`, _done is null and nothing happens twice.
    if (_pending == 0 && _done)
        std::exchange(_done, nullptr)();
}

// Finds an asset of whatever type; the callers narrow it with As. The pointer belongs to _held or
// to the lookahead, which may give its picture back when the story moves on, so callers take a
// shared pointer from it at once and do not keep the raw one.
const Assets::Asset* StoryServices::Held(const std::string& reference, const char* wanted)
{
    if (reference.empty())
        return nullptr;
    auto it = _held.find(reference);
    if (it != _held.end())
        return it->second.get();
    if (const Assets::Asset* picture = _pictures.Find(reference))
        return picture;
    // A missing reference is logged the first time only, since a component may ask again and
    // again. The graph walk of PictureList therefore runs at most once per missing reference. A
    // still asked for too early is in the catalog and in that list, so the message blames the
    // node's loading, not the preload.
    if (!Contains(_reported, reference))
    {
        _reported.push_back(reference);
        const bool known = _assets && _assets->GetCatalog().Find(reference);
        const bool onDemand = known && Contains(PictureList(), reference);
        Log::Error("StoryServices: the " + std::string(wanted) + " " + reference +
                   (!known     ? " is not in the catalog"
                    : onDemand ? " was not loaded for the node that shows it"
                               : " was not preloaded"));
    }
    return nullptr;
}

std::shared_ptr<Media::AudioClip> StoryServices::FindAudioClip(const Core::AssetRef& reference)
{
    const Assets::Asset* asset = Held(reference.Reference, "audio clip");
    return asset ? asset->As<Media::AudioClip>() : nullptr;
}

// Matches by address, so only a clip that came out of _held is found; an equal clip built
// elsewhere gets null. The asset in _held keeps the clip alive, which keeps its address valid for
// the comparison.
std::shared_ptr<const Media::CaptionTrack> StoryServices::FindCaptions(const Media::AudioClip& clip)
{
    // Clips are asked for by reference and played by pointer: find the reference back.
    for (const auto& [reference, asset] : _held)
        if (asset->As<Media::AudioClip>().get() == &clip)
        {
            // Most sounds have no captions; that is no error.
            auto captions = _held.find(Assets::CaptionsReferenceOf(reference));
            return captions == _held.end() ? nullptr : captions->second->As<Media::CaptionTrack>();
        }
    return nullptr;
}

std::shared_ptr<Core::Texture> StoryServices::FindTexture(const Core::AssetRef& reference)
{
    const Assets::Asset* asset = Held(reference.Reference, "texture");
    return asset ? asset->As<Core::Texture>() : nullptr;
}

// Asks the lookahead alone. A preloaded asset still on its way gives false, so use Preloaded to
// wait for those.
bool StoryServices::IsLoading(const Core::AssetRef& reference)
{
    return !reference.Reference.empty() && _pictures.IsLoading(reference.Reference);
}

// Sprites decode to the same texture type, so one lookup serves both, and a missing sprite is
// logged as a texture.
std::shared_ptr<Core::Texture> StoryServices::FindSprite(const Core::AssetRef& reference)
{
    return FindTexture(reference);
}

std::shared_ptr<Media::VideoClip> StoryServices::FindVideoClip(const Core::AssetRef& reference)
{
    // Scene videos are the content loader's, one at a time; only preloaded ones resolve here.
    const Assets::Asset* asset = Held(reference.Reference, "video clip");
    if (!asset)
        return nullptr;
    // A video from the catalog is held as a path and size only, so the playable clip is made from
    // the file on each call. Anything else has to be a VideoClip already.
    if (auto file = asset->As<Assets::VideoClipAsset>())
        return Media::VideoClip::FromFile(file->Path);
    return asset->As<Media::VideoClip>();
}

std::shared_ptr<const Engine::Timeline::TimelineAsset>
StoryServices::FindTimeline(const Core::AssetRef& reference)
{
    const Assets::Asset* asset = Held(reference.Reference, "timeline");
    return asset ? asset->As<Engine::Timeline::TimelineAsset>() : nullptr;
}

void StoryServices::CollectGarbage()
{
    if (_assets)
        _assets->CollectGarbage();
}

void StoryServices::UnloadUnusedAssets()
{
    if (_assets)
        _assets->UnloadUnusedAssets();
}

// An empty reference, "story" and "story.json" all mean the one graph read by the constructor.
// Callers share that object; nothing is read again, so a change made through one pointer shows in
// all.
std::shared_ptr<::StateGraph::StateGraph> StoryServices::LoadGraph(const Core::AssetRef& reference)
{
    if (!reference.Reference.empty() && reference.Reference != StoryGraphReference &&
        reference.Reference != StoryGraphFile)
    {
        Log::Error("StoryServices: no story graph " + reference.Reference +
                   " (the content folder's graph is \"" + StoryGraphReference + "\")");
        return nullptr;
    }
    if (!_graph)
        Log::Error("StoryServices: the content folder has no usable " + std::string(StoryGraphFile));
    return _graph;
}

} // namespace Content
