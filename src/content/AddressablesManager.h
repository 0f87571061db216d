#pragma once
// A second content loader: loads a scene's video and its timeline content (an object
// template holding a timeline director) through the asset system, places the content in the
// scene, and announces the pair with LoadedTimelineNode once both have arrived, in whichever
// order they come. It owns a download panel with a progress bar. The playthrough uses
// AddressableAsyncLoader; this one is for scenes that place their timelines themselves.
//
// Main thread only: load and placement completions arrive from the frame loop.
#include "engine/assets/Operation.h"
#include "engine/core/Event.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/ui/Slider.h"
#include "services/IAddressableLoader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Engine::Media
{
class VideoPlayer;
}
namespace Engine::Scene
{
class InstantiateOperation;
}
namespace Engine::Timeline
{
class TimelineDirector;
}
namespace Timeline
{
class PlayableDirector;
}

namespace Nardel::Addressables
{

class AddressablesManager : public Engine::Core::Component, public IAddressableLoader
{
public:
    static void Describe(Engine::Core::TypeSchema<AddressablesManager>& s);
    AddressablesManager();
    ~AddressablesManager() override;

    void Awake() override;

    void LoadReference(const std::string& reference, bool isVideo) override;
    Engine::Core::Event<>& Released() override { return _released; }
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, ::Timeline::IPlayableDirector*>&
    LoadedTimelineNode() override
    {
        return _loadedTimelineNode;
    }
    // Never raised: the pair comes with LoadedTimelineNode.
    Engine::Core::Event<>& VideoLoaded() override { return _videoLoaded; }
    Engine::Core::Event<const std::string&, const std::string&>& VideoLoadFailed() override
    {
        return _videoLoadFailed;
    }
    // Writes "releasing assets" and does nothing else; the unload steps give content back.
    void ReleaseAsset(const std::string& reference, bool isVideo) override;
    // Runs the unload steps (UnloadTimelineInternal) after `delay` seconds of game time.
    void UnloadTimelineNode(float delay) override;
    void LoadChapterReference(::StateGraph::Chapter) override {}
    void UnLoadChapterReference() override {}
    void ReleaseAll() override { UnloadTimelineInternal(); }

    // Shows the download panel.
    void ShowDownloadStatus();
    // Moves the progress bar with `operation` each frame and hides the panel when it is done.
    void ShowDownloadStatus(std::shared_ptr<Engine::Assets::DownloadOperation> operation);

    // The unload steps: clear the player's clip, give back the videos and the placed
    // content, clear cached tweens, collect garbage and unload what nothing references.
    void UnloadTimelineInternal();

    // What the manager holds, for the tests and the story's tools.
    std::size_t VideoLoads() const { return _videoAsyncOperationHandles.size(); }
    std::size_t TimelineLoads() const { return _asyncOperationHandles.size(); }
    std::size_t PlacedContent() const { return _spawnedSceneObjects.size(); }
    const std::shared_ptr<Engine::Media::VideoClip>& CurrentVideoClip() const { return _currentVideoClip; }
    bool HasCurrentDirector() const { return _currentPlayableDirector.Exists(); }

private:
    void SpawnAsset(const std::string& reference);
    void TimelineLoaded();
    void UnloadAsset(const std::string& reference, bool isVideo);
    Engine::Core::Routine
    ShowDownloadStatusRoutine(std::shared_ptr<Engine::Assets::DownloadOperation> operation);

    std::map<std::string, std::shared_ptr<Engine::Assets::LoadOperation>> _asyncOperationHandles;
    std::map<std::string, std::shared_ptr<Engine::Assets::LoadOperation>> _videoAsyncOperationHandles;
    std::map<std::string, std::shared_ptr<Engine::Assets::DownloadOperation>>
        _videoDownloadAsyncOperationHandles;
    std::map<std::string, std::shared_ptr<Engine::Scene::InstantiateOperation>>
        _spawningAsyncOperationHandles;
    std::map<std::string, Engine::Core::Handle<Engine::Core::GameObject>> _spawnedSceneObjects;

    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    std::shared_ptr<Engine::Media::VideoClip> _currentVideoClip;
    Engine::Core::Handle<Engine::Timeline::TimelineDirector> _currentPlayableDirector;
    // The adapters handed out with the pairs; they live until the unload steps release the
    // placed content they wrap.
    std::vector<std::unique_ptr<::Timeline::PlayableDirector>> _announcedDirectors;
    Engine::Core::Handle<Engine::Core::Component> _downloadDisplay;
    Engine::Core::Handle<Engine::Ui::Slider> _downloadProgress;

    Engine::Core::Event<> _released;
    Engine::Core::Event<const std::shared_ptr<Engine::Media::VideoClip>&, ::Timeline::IPlayableDirector*>
        _loadedTimelineNode;
    Engine::Core::Event<> _videoLoaded;
    Engine::Core::Event<const std::string&, const std::string&> _videoLoadFailed;
};

} // namespace Nardel::Addressables
