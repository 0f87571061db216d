#pragma once
// Darkens, dims and freezes the video picture by animating the shared video material's
// "_Fade", "_Blend", "_BlurTex" and "_BlackAndWhite", never the video itself.
#include "engine/core/Handle.h"
#include "engine/core/Material.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/media/VideoPlayer.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"

#include <memory>
#include <string_view>

namespace Timeline
{

enum class FadeState
{
    Transparent = 0,
    Black = 1,
    Mid = 2,
};

class VideoFadeHandler : public Engine::Core::Component
{
public:
    // The tween id of the blend-to-still tweens.
    static constexpr std::string_view BlurID = "VideoPlayerBlur";

    static void Describe(Engine::Core::TypeSchema<VideoFadeHandler>& s);

    // The shared material the video is shown through. Until it is set here, the target
    // material of `_videoPlayer` is used.
    void SetVideoMaterial(std::shared_ptr<Engine::Core::Material> material);
    std::shared_ptr<Engine::Core::Material> VideoMaterial() const;

    float CurrentFadeValue() const;
    // time <= 0 uses the default duration; a negative value the dimmed "mid" value. The
    // fades answer with their tween, so a scene can take back what it scheduled.
    Engine::Tween::TweenHandle Fade(float value, float time, float delay, int id = 0);
    Engine::Tween::TweenHandle FadeToBlack(float time, float delay, int id = 0);
    Engine::Tween::TweenHandle FadeToTransparent(float time, float delay, int id = 0);
    Engine::Tween::TweenHandle FadeCustomValue(float value, float delay, int id = 0);
    // Real time: these run while the game is paused.
    void FadeOnPause(float value, float time);
    void ReturnFromPause(float value, float time);
    void EnableBlurEffect(float delay) { BlendToStill(delay); }
    // EnableBlurEffect, answering with its tween.
    Engine::Tween::TweenHandle BlendToStill(float delay);
    void DisableBlurEffect();
    void BlackAndWhiteFade(float time, float delay);
    void SetBackgroundTexture(std::shared_ptr<Engine::Core::Texture> texture, float animationTime);

    void Awake() override;
    void Start() override;

private:
    std::shared_ptr<Engine::Core::Material> RequiredMaterial() const;
    void ResetMaterial();

    Engine::Core::Handle<Engine::Media::VideoPlayer> _videoPlayer;
    std::shared_ptr<Engine::Core::Material> _material;
    float _maxFade = 1.0f;
    float _minFade = 0.0f;
    float _midFade = 0.77f;
    float _animationTime = 1.0f;
    Engine::Tween::Ease _defaultEase = Engine::Tween::Ease::InSine;
    int _id = 0;
    bool _reset = false;
};

} // namespace Timeline
