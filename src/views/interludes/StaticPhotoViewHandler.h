#pragma once
// The photo view: over the video surface switched to a black-and-white, blended background,
// photos come up one on top of another every `_timeInterval` seconds, each with a sound; after
// the sequence's time they all fade out and PhotoViewCompleted is raised. Runs on game time,
// so a paused game clock pauses a running sequence.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/AudioSource.h"
#include "engine/media/VideoPlayer.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Image.h"
#include "timeline/VideoFadeHandler.h"
#include "views/interludes/IStaticPhotoHandler.h"

#include <memory>
#include <vector>

namespace Views
{

class StaticPhotoViewHandler : public Engine::Core::Component, public IStaticPhotoHandler
{
public:
    static void Describe(Engine::Core::TypeSchema<StaticPhotoViewHandler>& s);

    void OnDestroy() override;

    // Photos beyond the frames are reported by name and left out; the others are shown.
    void SetSprites(const std::vector<Engine::Core::AssetRef>& sprites) override;
    void StartPhotoView(float time, float animationTime) override;
    void SetBackgroundTexture(const Engine::Core::AssetRef& texture) override;
    void StopPhotoView() override;
    void StartLifeDecreasing(float time) override;
    Engine::Core::Event<>& PhotoViewCompleted() override { return _photoViewCompleted; }
    Engine::Core::Event<>& DecreaseLifeCount() override { return _decreaseLifeCount; }
    void SetSavingDelta(int nodeSavingsDelta, int delta, float delay) override;
    void FadeVidePlayerToBlack(float time, float delay) override;
    void ClearVideoPlayer() override;
    void WhenPicturesLoaded(const std::vector<Engine::Core::AssetRef>& pictures,
                            std::function<void()> then) override;
    void Update() override;
    // A sequence waits for pictures still loading.
    bool IsWaitingForPictures() const { return static_cast<bool>(_afterPictures); }

    // The photos loaded into frames by the last SetSprites.
    std::size_t ShownPhotos() const { return _shown; }
    float TimeInterval() const { return _timeInterval; }

private:
    void ShowSprites();
    bool PicturesLoading() const;
    void DecreaseLife();
    std::shared_ptr<Engine::Core::Texture> Resolve(const Engine::Core::AssetRef& reference,
                                                   const char* what) const;

    std::vector<Engine::Core::Handle<Engine::Ui::Image>> _images;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    float _timeInterval = 1.0f;
    float _animationTime = 0.5f;
    // The savings counter, through its interface.
    Engine::Core::Handle<Engine::Core::Component> _fundsCanvasHandler;
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;

    std::vector<Engine::Core::AssetRef> _sprites;
    std::size_t _shown = 0;
    Engine::Core::AssetRef _backgroundTexture;
    Engine::Core::Event<> _photoViewCompleted;
    Engine::Core::Event<> _decreaseLifeCount;
    std::vector<Engine::Tween::TweenHandle> _fades;
    std::vector<Engine::Core::AssetRef> _waitingPictures;
    std::function<void()> _afterPictures;
};

} // namespace Views
