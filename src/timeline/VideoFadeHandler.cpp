/*
 * Animates float properties of the material the video is shown through, using tweens: one property
 * darkens the picture, another blends it towards a still texture. The scene fades funnel into
 * Fade, which fills in default values and returns the tween so that the caller can cancel it. The
 * pause fades build their own tweens, which ignore the game's time scale. A material must be
 * reachable before any effect is started, since RequiredMaterial throws otherwise; only the reset
 * at start-up tolerates its absence.
 */
#include "timeline/VideoFadeHandler.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tween/TweenManager.h"

#include <iomanip>
#include <sstream>
#include <string>

namespace Timeline
{

using Engine::Tween::Ease;
using Engine::Tween::Tweens;

namespace
{
constexpr const char* FadeProperty = "_Fade";
constexpr const char* BlendProperty = "_Blend";
constexpr const char* StillProperty = "_BlurTex";
constexpr const char* BlackAndWhiteProperty = "_BlackAndWhite";

std::string Number(float value)
{
    // The precision counts significant digits, not decimals: 0.77 stays "0.77" and 0.33333 becomes
    // "0.333".
    std::ostringstream text;
    text << std::setprecision(3) << value;
    return text.str();
}
} // namespace

void VideoFadeHandler::Describe(Engine::Core::TypeSchema<VideoFadeHandler>& s)
{
    s.Field("_videoPlayer", &VideoFadeHandler::_videoPlayer)
        .Field("_maxFade", &VideoFadeHandler::_maxFade)
        .Field("_minFade", &VideoFadeHandler::_minFade)
        .Field("_midFade", &VideoFadeHandler::_midFade)
        .Field("_animationTime", &VideoFadeHandler::_animationTime)
        .Field("_defaultEase", &VideoFadeHandler::_defaultEase)
        .Field("_id", &VideoFadeHandler::_id)
        .Operation("EnableBlurEffect", &VideoFadeHandler::EnableBlurEffect)
        .Operation("DisableBlurEffect", &VideoFadeHandler::DisableBlurEffect);
}

void VideoFadeHandler::SetVideoMaterial(std::shared_ptr<Engine::Core::Material> material)
{
    _material = std::move(material);
}

std::shared_ptr<Engine::Core::Material> VideoFadeHandler::VideoMaterial() const
{
    // A material handed over explicitly wins over the player's. The fallback is looked up on each
    // call and not stored, so a later SetVideoMaterial takes effect at once.
    if (_material)
        return _material;
    if (Engine::Media::VideoPlayer* player = _videoPlayer.Get())
        return player->TargetMaterial();
    return nullptr;
}

std::shared_ptr<Engine::Core::Material> VideoFadeHandler::RequiredMaterial() const
{
    auto material = VideoMaterial();
    if (!material)
        throw Engine::Core::InvalidOperationException("The video fade handler has no video material.");
    return material;
}

void VideoFadeHandler::ResetMaterial()
{
    // The material is shared and keeps its values between runs: every run starts clear.
    auto material = VideoMaterial();
    if (!material)
        return;
    material->SetTexture(StillProperty, nullptr);
    material->SetFloat(BlendProperty, 0.0f);
    material->SetFloat(FadeProperty, 0.0f);
    // Set only when a material was really cleared, which lets Start try again if Awake found none.
    _reset = true;
}

void VideoFadeHandler::Awake()
{
    ResetMaterial();
}

void VideoFadeHandler::Start()
{
    if (!_reset)
        ResetMaterial(); // the material was handed over after Awake
}

float VideoFadeHandler::CurrentFadeValue() const
{
    return RequiredMaterial()->GetFloat(FadeProperty);
}

Engine::Tween::TweenHandle VideoFadeHandler::Fade(float value, float time, float delay, int /*id*/)
{
    // Written as a negation so that NaN also falls back to the default duration, along with zero
    // and negative times.
    if (!(time > 0.0f))
        time = _animationTime;
    // With the default fields, FadeCustomValue(-1, 2) arrives here with time 0 and becomes a fade
    // to 0.77 over 1 second, starting after 2 seconds.
    if (value < 0.0f)
        value = _midFade;
    // When the picture actually starts to change, for the trace: delays make it hard to see
    // from the call.
    return Tweens(World())
        .MaterialFloat(RequiredMaterial(), FadeProperty, value, time)
        .SetEase(_defaultEase)
        .SetDelay(delay)
        .OnStart(
            [value, time]
            { Engine::Core::Log::Debug("video fade to " + Number(value) + " over " + Number(time) + " s"); });
}

Engine::Tween::TweenHandle VideoFadeHandler::FadeToBlack(float time, float delay, int id)
{
    return Fade(_maxFade, time, delay, id);
}

Engine::Tween::TweenHandle VideoFadeHandler::FadeToTransparent(float time, float delay, int id)
{
    return Fade(_minFade, time, delay, id);
}

Engine::Tween::TweenHandle VideoFadeHandler::FadeCustomValue(float value, float delay, int id)
{
    // The zero time selects _animationTime in Fade.
    return Fade(value, 0.0f, delay, id);
}

void VideoFadeHandler::FadeOnPause(float value, float time)
{
    // Value and time are used as given: the substitutions made in Fade for negative values and
    // non-positive times do not apply here.
    Tweens(World())
        .MaterialFloat(RequiredMaterial(), FadeProperty, value, time)
        .SetEase(_defaultEase)
        .SetUpdate(true);
}

void VideoFadeHandler::ReturnFromPause(float value, float time)
{
    // Nothing here remembers the fade from before the pause, so the caller must pass the value to
    // go back to.
    FadeOnPause(value, time);
}

Engine::Tween::TweenHandle VideoFadeHandler::BlendToStill(float delay)
{
    auto material = RequiredMaterial();
    // Shows the still in colour, undoing the 1 that an earlier SetBackgroundTexture may have left
    // on the shared material.
    material->SetFloat(BlackAndWhiteProperty, 0.0f);
    return Tweens(World())
        .MaterialFloat(material, BlendProperty, 1.0f, 1.0f)
        .SetEase(Ease::InExpo)
        .SetDelay(delay)
        .SetId(BlurID);
}

void VideoFadeHandler::DisableBlurEffect()
{
    // Only the blend is taken back to 0; the still texture stays in the material.
    Tweens(World()).MaterialFloat(RequiredMaterial(), BlendProperty, 0.0f, 0.33f).SetEase(Ease::InExpo);
}

void VideoFadeHandler::BlackAndWhiteFade(float time, float delay)
{
    Tweens(World())
        .MaterialFloat(RequiredMaterial(), FadeProperty, 1.0f, time)
        .SetEase(Ease::InExpo)
        .SetDelay(delay);
}

void VideoFadeHandler::SetBackgroundTexture(std::shared_ptr<Engine::Core::Texture> texture,
                                            float animationTime)
{
    // Fetched first, so a missing material throws before anything has been changed.
    auto material = RequiredMaterial();
    // Lifts any darkening over half a second while the still blends in, as a black picture would
    // hide it.
    Fade(0.0f, 0.5f, 0.0f);
    material->SetFloat(BlackAndWhiteProperty, 1.0f);
    // The texture is in place before the blend starts, so the blend never runs towards the
    // previous still.
    material->SetTexture(StillProperty, std::move(texture));
    Tweens(World())
        .MaterialFloat(material, BlendProperty, 1.0f, animationTime)
        .SetEase(Ease::InExpo)
        .SetId(BlurID);
}

} // namespace Timeline
