/*
 * Drives a timed photo sequence over a set of image frames and relays overlay commands to the
 * video, savings and life-count parts. WhenPicturesLoaded can hold a caller's start step until
 * Update finds nothing loading. SetSprites puts the photos into the frames at alpha 0, then
 * StartPhotoView staggers their fade-ins and schedules StopPhotoView, which fades the frames out
 * and raises the completion event. SetBackgroundTexture must come before StartPhotoView, which
 * reads the stored reference. Fade-ins and fade-outs share _fades, indexed like _images, so a new
 * fade replaces the one on the same frame.
 */
#include "views/interludes/StaticPhotoViewHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "services/MediaAssetResolver.h"
#include "services/OverlayInterfaces.h"

#include <utility>

namespace Views
{

using Engine::Core::Handle;
using Engine::Core::Log;

void StaticPhotoViewHandler::Describe(Engine::Core::TypeSchema<StaticPhotoViewHandler>& s)
{
    s.Field("_images", &StaticPhotoViewHandler::_images)
        .Field("_videoFadeHandler", &StaticPhotoViewHandler::_videoFadeHandler)
        .Field("_videoPlayer", &StaticPhotoViewHandler::_videoPlayer)
        .Field("_timeInterval", &StaticPhotoViewHandler::_timeInterval)
        .Field("_animationTime", &StaticPhotoViewHandler::_animationTime)
        .Field("_fundsCanvasHandler", &StaticPhotoViewHandler::_fundsCanvasHandler)
        .Field("_audioSource", &StaticPhotoViewHandler::_audioSource)
        .Operation("StopPhotoView", &StaticPhotoViewHandler::StopPhotoView);
}

void StaticPhotoViewHandler::OnDestroy()
{
    // Dropping the callback releases what it captured and leaves Update nothing to run.
    _afterPictures = nullptr;
    // Stops fades that would otherwise go on changing frames after the view is gone.
    for (auto& fade : _fades)
        fade.Kill();
}

// An empty reference counts as no picture wanted and gives null without a log line; a missing
// resolver or an unloaded texture gives null with an error. `what` is just the word used in that
// message.
std::shared_ptr<Engine::Core::Texture>
StaticPhotoViewHandler::Resolve(const Engine::Core::AssetRef& reference, const char* what) const
{
    if (reference.Reference.empty())
        return nullptr;
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    auto texture = resolver ? resolver->FindTexture(reference) : nullptr;
    if (!texture)
        Log::Error("StaticPhotoViewHandler: the " + std::string(what) + " " + reference.Reference +
                   " is not loaded");
    return texture;
}

// One picture still loading is enough to wait. Empty references are skipped, and with no resolver
// the answer is false, so a sequence starts without its pictures instead of waiting forever.
bool StaticPhotoViewHandler::PicturesLoading() const
{
    auto* resolver = World().FindService<Timeline::IMediaAssetResolver>();
    if (!resolver)
        return false;
    for (const Engine::Core::AssetRef& picture : _waitingPictures)
        if (!picture.Reference.empty() && resolver->IsLoading(picture))
            return true;
    return false;
}

// Runs `then` before returning when nothing is loading, otherwise leaves it for Update. A second
// call during a wait replaces both the list and the callback, so the earlier callback does not
// run. `then` must hold a callable, since it is invoked without a check.
void StaticPhotoViewHandler::WhenPicturesLoaded(const std::vector<Engine::Core::AssetRef>& pictures,
                                                std::function<void()> then)
{
    _waitingPictures = pictures;
    _afterPictures = std::move(then);
    if (!PicturesLoading())
    {
        _waitingPictures.clear();
        // The member is emptied before the call, so the callback can itself call
        // WhenPicturesLoaded without its new wait being wiped afterwards.
        std::exchange(_afterPictures, nullptr)();
        return;
    }
    Log::Debug("photos: the sequence on " + Object().Path() + " waits for its pictures");
}

void StaticPhotoViewHandler::Update()
{
    if (!_afterPictures || PicturesLoading())
        return;
    _waitingPictures.clear();
    std::exchange(_afterPictures, nullptr)();
}

void StaticPhotoViewHandler::SetSprites(const std::vector<Engine::Core::AssetRef>& sprites)
{
    _sprites = sprites;
    // Five photos and three frames give 3 here, and photos four and five are named in the log.
    _shown = std::min(sprites.size(), _images.size());
    // A sequence with more photos than frames shows what fits and still ends on time, so
    // the story never waits on a sequence that cannot start.
    if (sprites.size() > _images.size())
    {
        std::string left;
        for (std::size_t i = _images.size(); i < sprites.size(); ++i)
            left += (left.empty() ? "" : ", ") + sprites[i].Reference;
        Log::Error("StaticPhotoViewHandler on " + Object().Path() + " has " + std::to_string(_images.size()) +
                   " frames for " + std::to_string(sprites.size()) + " photos; not shown: " + left);
    }
    for (std::size_t i = 0; i < _shown; ++i)
    {
        Engine::Ui::Image* frame = _images[i].Get();
        if (!frame)
            continue;
        // A photo that does not resolve puts null in its frame, yet the frame keeps its slot, so
        // the timing of the others is unchanged.
        frame->SetSprite(Resolve(sprites[i], "photo"));
        frame->SetColor({1.0f, 1.0f, 1.0f, 0.0f});
    }
}

void StaticPhotoViewHandler::SetBackgroundTexture(const Engine::Core::AssetRef& texture)
{
    _backgroundTexture = texture;
}

// `time` counts from this call to StopPhotoView. `animationTime` reaches just the background
// switch; the photos fade over _animationTime.
void StaticPhotoViewHandler::StartPhotoView(float time, float animationTime)
{
    if (Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get())
        fade->SetBackgroundTexture(Resolve(_backgroundTexture, "background"), animationTime);
    ShowSprites();
    // A sequence started again before its end (the story restarted) ends once, on the new time.
    CancelInvoke("StopPhotoView");
    Invoke("StopPhotoView", time, [this] { StopPhotoView(); });
}

void StaticPhotoViewHandler::ShowSprites()
{
    const float t = _timeInterval;
    // Grows but does not shrink, so the handles of fades already running are kept for Kill.
    _fades.resize(std::max(_fades.size(), _images.size()));
    for (std::size_t i = 0; i < _shown; ++i)
    {
        _fades[i].Kill();
        Handle<Engine::Ui::Image> frame = _images[i];
        if (!frame)
            continue;
        Handle<Engine::Media::AudioSource> sound = _audioSource;
        // The delay is t*t/2 + t*i: with t = 1 the photos start at 0.5, 1.5 and 2.5 s, with t = 2
        // at 2, 4 and 6 s. The sound sits in OnStart so that it plays when the delay is over, not
        // when the tween is made.
        _fades[i] = Engine::Tween::Tweens(World())
                        .ToAlpha(
                            frame, [frame] { return frame->Color(); },
                            [frame](Engine::Core::Color c) { frame->SetColor(c); }, 1.0f, _animationTime)
                        .SetDelay(t * (t * 0.5f + static_cast<float>(i)))
                        .OnStart(
                            [sound]
                            {
                                if (sound)
                                    sound->Play();
                            });
    }
}

void StaticPhotoViewHandler::StopPhotoView()
{
    _fades.resize(std::max(_fades.size(), _images.size()));
    // Goes over all frames, not just the first _shown, so photos left from a longer earlier
    // sequence fade out too.
    for (std::size_t i = 0; i < _images.size(); ++i)
    {
        _fades[i].Kill();
        Handle<Engine::Ui::Image> frame = _images[i];
        if (!frame)
            continue;
        // Faded out, a frame lets go of its photo: the story's services give the photos back
        // once the story has moved past them, and only then can a collection free them.
        _fades[i] = Engine::Tween::Tweens(World())
                        .ToAlpha(
                            frame, [frame] { return frame->Color(); },
                            [frame](Engine::Core::Color c) { frame->SetColor(c); }, 0.0f, _animationTime)
                        .OnComplete(
                            [frame]
                            {
                                if (Engine::Ui::Image* image = frame.Get())
                                    image->SetSprite(nullptr);
                            });
    }
    Log::Info("Completed");
    // Subscribers hear of the end as the fade-outs begin; the photos are let go _animationTime
    // later, 0.5 s by default.
    if (_photoViewCompleted.HasSubscribers())
        _photoViewCompleted.Raise();
}

void StaticPhotoViewHandler::StartLifeDecreasing(float time)
{
    // Called with 5 and again two seconds later with 3, the event is raised once, 3 s after the
    // second call.
    CancelInvoke("DecreaseLife");
    Invoke("DecreaseLife", time, [this] { DecreaseLife(); });
}

void StaticPhotoViewHandler::DecreaseLife()
{
    if (_decreaseLifeCount.HasSubscribers())
        _decreaseLifeCount.Raise();
}

void StaticPhotoViewHandler::SetSavingDelta(int nodeSavingsDelta, int delta, float delay)
{
    // The handle is typed as a plain component, so the cast finds the interface; with an empty
    // handle or a component lacking it, the call does nothing.
    if (auto* funds = dynamic_cast<IFundsCanvasHandler*>(_fundsCanvasHandler.Get()))
        funds->ChangeSavingsValue(nodeSavingsDelta, delta, delay);
}

void StaticPhotoViewHandler::FadeVidePlayerToBlack(float time, float delay)
{
    if (Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get())
        fade->BlackAndWhiteFade(time, delay);
}

void StaticPhotoViewHandler::ClearVideoPlayer()
{
    if (Engine::Media::VideoPlayer* video = _videoPlayer.Get())
        video->SetClip(nullptr);
}

} // namespace Views
