/*
 * Brings a video clip and a placed timeline scene together and announces the two as one pair.
 * Loading a reference either yields the clip directly or yields a template, which is then placed
 * in the scene and searched for its director. Both paths end in TimelineLoaded, which raises its
 * event only once both halves are present. The handle tables, keyed by reference, record which
 * loads are still wanted, and late callbacks check the video table before they use a result. The
 * delayed unload takes the pair, the loaded videos and the placed instances down again, in an
 * order that frees users before what they use.
 */
#include "content/AddressablesManager.h"

#include "engine/assets/AssetDecoders.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/scene/SceneManager.h"
#include "engine/timeline/TimelineDirector.h"
#include "engine/tween/TweenManager.h"
#include "timeline/PlayableDirector.h"

namespace Nardel::Addressables
{

using Engine::Core::Log;

namespace
{
// Takes a ready clip as it is, or builds one from the path of a video file asset. Anything else
// gives null, which TimelineLoaded treats as a clip that has not arrived.
std::shared_ptr<Engine::Media::VideoClip> ToVideoClip(const Engine::Assets::Asset& asset)
{
    if (auto clip = asset.As<Engine::Media::VideoClip>())
        return clip;
    if (auto file = asset.As<Engine::Assets::VideoClipAsset>())
        return Engine::Media::VideoClip::FromFile(file->Path);
    return nullptr;
}
} // namespace

void AddressablesManager::Describe(Engine::Core::TypeSchema<AddressablesManager>& s)
{
    // ShowDownloadStatus is overloaded, so the cast selects the version without arguments for the
    // operation table.
    s.Field("_videoPlayer", &AddressablesManager::_videoPlayer)
        .Field("_downloadDisplay", &AddressablesManager::_downloadDisplay)
        .Field("_downloadProgress", &AddressablesManager::_downloadProgress)
        .Operation("UnloadTimelineInternal", &AddressablesManager::UnloadTimelineInternal)
        .Operation("ShowDownloadStatus",
                   static_cast<void (AddressablesManager::*)()>(&AddressablesManager::ShowDownloadStatus));
}

AddressablesManager::AddressablesManager() = default;
// Defined where PlayableDirector is a complete type, which destroying the unique_ptrs in
// _announcedDirectors requires.
AddressablesManager::~AddressablesManager() = default;

void AddressablesManager::Awake()
{
    // The download cache is always stored uncompressed here, and the frame rate is the
    // player's; what is left of the start-up settings is the hidden panel.
    if (auto* panel = _downloadDisplay.Get())
        panel->Object().SetActive(false);
}

void AddressablesManager::LoadReference(const std::string& reference, bool isVideo)
{
    auto& table = isVideo ? _videoAsyncOperationHandles : _asyncOperationHandles;
    // A reference already in its table is not loaded again, whether its load is running or
    // finished, and no second announcement follows.
    if (table.contains(reference))
        return;
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    if (!assets)
    {
        Log::Error("AddressablesManager: no asset system; " + reference + " cannot be loaded");
        return;
    }
    auto load = assets->LoadAsset(reference);
    // Entered before the callback is attached, so a callback that runs at once already finds its
    // entry.
    table[reference] = load;
    auto self = HandleTo(this);
    // Weak, because a shared pointer inside the operation's own callback would keep the operation
    // alive through itself.
    std::weak_ptr<Engine::Assets::LoadOperation> weak = load;
    load->OnLoaded(
        [self, reference, isVideo, weak](const Engine::Assets::Asset& asset)
        {
            auto* manager = self.Get();
            if (!manager)
                return;
            if (isVideo)
            {
                // A video the unload steps gave up while it was loading is given back as it lands.
                auto entry = manager->_videoAsyncOperationHandles.find(reference);
                // Comparing the operation matters as well as finding the key. If load A of a
                // reference is given up and the same reference is requested again as load B, A's
                // callback finds B's entry, sees a different operation and releases only its own
                // asset.
                if (entry == manager->_videoAsyncOperationHandles.end() || entry->second != weak.lock())
                {
                    if (auto* system = manager->World().FindService<Engine::Assets::AssetSystem>())
                        system->Release(asset);
                    return;
                }
                manager->_currentVideoClip = ToVideoClip(asset);
                manager->TimelineLoaded();
            }
            else if (asset.As<Engine::Scene::TemplateAsset>())
                manager->SpawnAsset(reference);
        });
}

void AddressablesManager::SpawnAsset(const std::string& reference)
{
    auto* scenes = World().FindService<Engine::Scene::SceneManager>();
    if (!scenes)
    {
        Log::Error("AddressablesManager: no scene manager; " + reference + " cannot be placed");
        return;
    }
    auto placing = scenes->InstantiateAsync(reference, Scene());
    _spawningAsyncOperationHandles[reference] = placing;
    // Reserves an empty handle until the placement completes; an entry already there is left as it
    // is.
    _spawnedSceneObjects.try_emplace(reference);
    auto self = HandleTo(this);
    std::weak_ptr<Engine::Scene::InstantiateOperation> weak = placing;
    placing->OnCompleted(
        [self, reference, weak](Engine::Assets::Operation& operation)
        {
            auto* manager = self.Get();
            auto placed = weak.lock();
            // A failed or empty placement ends here: the reserved handle stays empty and nothing
            // is announced.
            if (!manager || !placed || !operation.Succeeded() || !placed->Result())
                return;
            Engine::Core::GameObject& instance = *placed->Result();
            manager->_spawnedSceneObjects[reference] = instance.SelfHandle();
            if (auto* director = instance.GetComponentInChildren<Engine::Timeline::TimelineDirector>(true))
                manager->_currentPlayableDirector = director->HandleTo(director);
            else
                Log::Error("AddressablesManager: " + reference + " holds no timeline director");
            manager->TimelineLoaded();
        });
}

void AddressablesManager::TimelineLoaded()
{
    // Clip and director may arrive in either order. The first arrival returns here, and the second
    // finds both and goes on.
    if (!_currentVideoClip || !_currentPlayableDirector.Exists())
        return;
    auto clip = std::move(_currentVideoClip);
    // The list owns the wrapper while listeners receive a bare pointer, which stays valid only
    // until UnloadTimelineInternal clears the list.
    _announcedDirectors.push_back(
        std::make_unique<::Timeline::PlayableDirector>(_currentPlayableDirector.Get()));
    ::Timeline::IPlayableDirector* director = _announcedDirectors.back().get();
    // Both halves are emptied before the event, so a listener that brings in a new clip or
    // director starts a fresh pair instead of having it wiped afterwards.
    _currentVideoClip = nullptr;
    _currentPlayableDirector = nullptr;
    _loadedTimelineNode.Raise(clip, director);
}

void AddressablesManager::UnloadTimelineNode(float delay)
{
    // The unload acts on whatever is held when the delay ends, not on what was held at this call.
    Invoke("UnloadTimelineInternal", delay, [this] { UnloadTimelineInternal(); });
}

void AddressablesManager::UnloadTimelineInternal()
{
    // The player lets go of the clip first, before its asset is released below.
    if (auto* player = _videoPlayer.Get())
        player->SetClip(nullptr);
    _currentVideoClip = nullptr;
    _currentPlayableDirector = nullptr;
    _announcedDirectors.clear();
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    for (auto it = _videoAsyncOperationHandles.begin(); it != _videoAsyncOperationHandles.end();)
    {
        // A load still running is given back when it lands (its reference is not held yet).
        if (assets && it->second->Succeeded())
            assets->Release(it->second->Result());
        // Dropping the entry is also what tells a running load's callback that its result is no
        // longer wanted.
        it = _videoAsyncOperationHandles.erase(it);
    }
    _spawningAsyncOperationHandles.clear();
    auto* scenes = World().FindService<Engine::Scene::SceneManager>();
    while (!_spawnedSceneObjects.empty())
    {
        auto it = _spawnedSceneObjects.begin();
        // The handle is empty if the placement never finished or the object is already gone; then
        // only the entry is removed.
        if (auto* instance = it->second.Get(); instance && scenes)
            scenes->ReleaseInstance(*instance);
        _spawnedSceneObjects.erase(it);
    }
    Engine::Tween::Tweens(World()).ClearCachedTweens();
    if (assets)
    {
        // Collection comes last, after the references above have been dropped, so that what they
        // held can be reclaimed.
        assets->CollectGarbage();
        assets->UnloadUnusedAssets();
    }
}

void AddressablesManager::ReleaseAsset(const std::string&, bool)
{
    Log::Info("releasing assets");
}

void AddressablesManager::UnloadAsset(const std::string& reference, bool isVideo)
{
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    auto load = _asyncOperationHandles.find(reference);
    if (load != _asyncOperationHandles.end() && (!isVideo || _videoAsyncOperationHandles.contains(reference)))
    {
        if (assets && load->second->Succeeded())
            assets->Release(load->second->Result());
        _asyncOperationHandles.erase(load);
        if (isVideo)
        {
            auto video = _videoAsyncOperationHandles.find(reference);
            if (assets && video->second->Succeeded())
                assets->Release(video->second->Result());
            _videoAsyncOperationHandles.erase(video);
        }
        else if (auto placed = _spawnedSceneObjects.find(reference); placed != _spawnedSceneObjects.end())
        {
            _spawningAsyncOperationHandles.clear();
            if (auto* scenes = World().FindService<Engine::Scene::SceneManager>();
                scenes && placed->second.Get())
                scenes->ReleaseInstance(*placed->second.Get());
            _spawnedSceneObjects.erase(placed);
        }
    }
    // Raised on every call, even when the reference was not found, so it does not prove that
    // something was given back.
    _released.Raise();
}

void AddressablesManager::ShowDownloadStatus()
{
    if (auto* panel = _downloadDisplay.Get())
        panel->Object().SetActive(true);
}

void AddressablesManager::ShowDownloadStatus(std::shared_ptr<Engine::Assets::DownloadOperation> operation)
{
    if (!operation)
        return;
    // The table takes its copy before the next line moves the pointer away.
    _videoDownloadAsyncOperationHandles[operation->Label()] = operation;
    StartRoutine("ShowDownloadStatus", ShowDownloadStatusRoutine(std::move(operation)));
}

// The operation is taken by value so that the routine keeps it alive while suspended between
// frames.
Engine::Core::Routine
AddressablesManager::ShowDownloadStatusRoutine(std::shared_ptr<Engine::Assets::DownloadOperation> operation)
{
    if (auto* bar = _downloadProgress.Get())
        bar->SetValue(0.0f);
    // Polls once per frame; an operation that is already done skips straight to the clean-up.
    while (!operation->IsDone())
    {
        // Fetched anew on each pass, since the bar may disappear between frames.
        if (auto* bar = _downloadProgress.Get())
            bar->SetValue(operation->GetDownloadStatus().Percent());
        co_await Engine::Core::NextFrame();
    }
    _videoDownloadAsyncOperationHandles.clear();
    // A display call still scheduled under this name would otherwise reopen the panel after it is
    // hidden below.
    CancelInvoke("ShowDownloadStatus");
    if (auto* panel = _downloadDisplay.Get())
        panel->Object().SetActive(false);
}

} // namespace Nardel::Addressables
