/*
 * Runs two independent effects on the player's canvas: fades of a full fader image, and an emoji
 * that appears, holds and disappears. Each fader request starts a new tween with its own delay and
 * id, and looks the image up at that moment. The emoji works differently: Awake builds one paused
 * sequence on its image, ShowEmoji rewinds and replays it, and OnDestroy ends it. The emoji image
 * must therefore be in place before Awake. Scene bindings reach the fader through operations that
 * unpack a three-value list.
 */
#include "views/overlays/PlayerCanvasHandler.h"

#include "engine/core/Log.h"
#include "engine/core/Value.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "views/overlays/EmojisHandler.h"
#include "views/overlays/GraphicFade.h"

#include <sstream>

namespace Views
{

using Engine::Core::Handle;

namespace
{

// A float as the log writes it: the shortest form that reads back the same ("0", "0.77", "2").
std::string DecimalForm(float value)
{
    // Default stream formatting gives up to six significant digits without trailing zeros, so 0.5
    // is logged as "0.5", where std::to_string would give "0.500000".
    std::ostringstream out;
    out << value;
    return out.str();
}

// The operations take [a, b, id] from a scene binding.
template <class Call> void WithArguments(const Engine::Core::Value& v, const char* operation, Call call)
{
    // The operation name serves only the error text. What the first number means is up to the
    // callback: a time for FadeToBlack and FadeToTransparent, an alpha for FadeCustomValue.
    const Engine::Core::ValueList& args = v.AsList();
    if (args.size() != 3)
        throw Engine::Core::ArgumentException(std::string(operation) +
                                              " takes [value, delay, id], got a list of " +
                                              std::to_string(args.size()) + " values.");
    call(args[0].AsFloat(), args[1].AsFloat(), args[2].AsString());
}

} // namespace

// ---- the fader ------------------------------------------------------------------------------

void PlayerCanvasHandler::ScreenFader::Fade(float value, float time, float delay, const std::string& id)
{
    // A time of 0 or less asks for the configured time, not for an instant change, and a negative
    // value asks for _midFade. A value of 0 is kept, since it is a real alpha. So value -1 with
    // time 0 and delay 2 waits 2 s and then fades to _midFade over _animationTime.
    if (time <= 0.0f)
        time = _animationTime;
    if (value < 0.0f)
        value = _midFade;
    Engine::Ui::Image* image = _faderImage.Get();
    if (!image)
        return;
    // The kill callback copies value and id because it can run long after this call has returned.
    // It is built after the substitutions above, so the log shows the alpha really used and not
    // the -1 that was passed in.
    FadeGraphic(*image, value, time)
        .SetEase(_defaultEase)
        .SetDelay(delay)
        .SetId(id)
        .OnKill([value, id]
                { Engine::Core::Log::Info("Fade" + DecimalForm(value) + " " + id + " was killed"); });
}

// ---- the view-fixed emoji -------------------------------------------------------------------

void PlayerCanvasHandler::EmojisVisualizer::Init()
{
    Engine::Ui::Image* image = _emojisImage.Get();
    if (!image)
        return;
    // White leaves the picture's own colours untinted, and alpha 0 keeps the image invisible until
    // the first ShowEmoji.
    image->SetColor(Engine::Core::Color{1.0f, 1.0f, 1.0f, 0.0f});
    auto& tweens = Engine::Tween::Tweens(image->World());
    // Fade in, hold, fade out: an _animationTime of 0.5 and an _animationDelay of 2 make 3 s in
    // all. The numbers are read here once, so changing the fields later does not alter the
    // sequence. Auto-kill is off because ShowEmoji replays this same sequence after it has
    // finished.
    _animationSequence = tweens.Sequence()
                             .Append(FadeGraphic(*image, _fadeValue, _animationTime))
                             .AppendInterval(_animationDelay)
                             .Append(FadeGraphic(*image, 0.0f, _animationTime))
                             .SetAutoKill(false);
    // Keeps the sequence from playing on its own at start-up, before any picture has been chosen.
    _animationSequence.Pause();
}

void PlayerCanvasHandler::EmojisVisualizer::ShowEmoji(const Engine::Core::AssetRef& emojiSprite)
{
    Engine::Core::Log::Info(PictureName(emojiSprite));
    Engine::Ui::Image* image = _emojisImage.Get();
    if (!image)
        return;
    // The lookup comes before anything is changed, so when it fails the previous picture and a
    // sequence still running carry on as they were.
    EmojiPicture picture = ResolvePicture(image->World(), emojiSprite);
    if (!picture.Texture)
    {
        // An image without a picture would show as a plain square.
        Engine::Core::Log::Error("PlayerCanvasHandler: no picture " + emojiSprite.Reference + " is loaded");
        return;
    }
    ShowPicture(*image, picture);
    // Rewinding first makes each call play from the start, whether the sequence has finished or is
    // halfway through an earlier emoji; Play alone would only carry on from where it stood.
    _animationSequence.Rewind();
    _animationSequence.Play();
}

// ---- the canvas -------------------------------------------------------------------------------

void PlayerCanvasHandler::Describe(Engine::Core::TypeSchema<PlayerCanvasHandler>& s)
{
    using Self = PlayerCanvasHandler;
    // The dotted names reach into the two nested helpers: the first member pointer selects the
    // helper inside the handler, the second the field inside that helper.
    s.Field("_canvas", &Self::_canvas)
        .Field("_screenFader._faderImage", &Self::_screenFader, &ScreenFader::_faderImage)
        .Field("_screenFader._maxFade", &Self::_screenFader, &ScreenFader::_maxFade)
        .Field("_screenFader._minFade", &Self::_screenFader, &ScreenFader::_minFade)
        .Field("_screenFader._midFade", &Self::_screenFader, &ScreenFader::_midFade)
        .Field("_screenFader._animationTime", &Self::_screenFader, &ScreenFader::_animationTime)
        .Field("_screenFader._defaultEase", &Self::_screenFader, &ScreenFader::_defaultEase)
        .Field("_emojisVisualizer._emojisImage", &Self::_emojisVisualizer, &EmojisVisualizer::_emojisImage)
        .Field("_emojisVisualizer._animationTime", &Self::_emojisVisualizer,
               &EmojisVisualizer::_animationTime)
        .Field("_emojisVisualizer._animationDelay", &Self::_emojisVisualizer,
               &EmojisVisualizer::_animationDelay)
        .Field("_emojisVisualizer._fadeValue", &Self::_emojisVisualizer, &EmojisVisualizer::_fadeValue)
        .Operation("FadeToBlack", Engine::Core::ValueKind::List,
                   [](Self& c, const Engine::Core::Value& v)
                   {
                       // Capturing by reference is fine here because WithArguments calls the
                       // lambda before it returns and does not keep it.
                       WithArguments(v, "FadeToBlack",
                                     [&](float t, float d, const std::string& id)
                                     { c.FadeToBlack(t, d, id); });
                   })
        .Operation("FadeToTransparent", Engine::Core::ValueKind::List,
                   [](Self& c, const Engine::Core::Value& v)
                   {
                       WithArguments(v, "FadeToTransparent",
                                     [&](float t, float d, const std::string& id)
                                     { c.FadeToTransparent(t, d, id); });
                   })
        .Operation("FadeCustomValue", Engine::Core::ValueKind::List,
                   [](Self& c, const Engine::Core::Value& v)
                   {
                       WithArguments(v, "FadeCustomValue",
                                     [&](float val, float d, const std::string& id)
                                     { c.FadeCustomValue(val, d, id); });
                   })
        .Operation("ShowEmoji", &Self::ShowEmoji);
}

void PlayerCanvasHandler::Awake()
{
    // Only the emoji needs preparing; the fader image keeps its authored alpha until the first
    // fade.
    _emojisVisualizer.Init();
}

void PlayerCanvasHandler::OnDestroy()
{
    // With auto-kill off the sequence does not end by itself when it finishes, so it is ended here
    // together with the component.
    _emojisVisualizer._animationSequence.Kill();
}

// A null image stores an empty handle, and the matching effect then does nothing.
void PlayerCanvasHandler::SetImages(Engine::Ui::Image* fader, Engine::Ui::Image* emoji)
{
    _screenFader._faderImage = fader ? fader->HandleTo(fader) : Handle<Engine::Ui::Image>();
    _emojisVisualizer._emojisImage = emoji ? emoji->HandleTo(emoji) : Handle<Engine::Ui::Image>();
}

void PlayerCanvasHandler::FadeToBlack(float time, float delay, const std::string& id)
{
    _screenFader.FadeToBlack(time, delay, id);
}

void PlayerCanvasHandler::FadeToTransparent(float time, float delay, const std::string& id)
{
    Engine::Core::Log::Info("fade to transparent " + id + " " + DecimalForm(delay));
    _screenFader.FadeToTransparent(time, delay, id);
}

void PlayerCanvasHandler::FadeCustomValue(float value, float delay, const std::string& id)
{
    // The time of 0 selects the fader's configured _animationTime, since this call has no duration
    // of its own; a negative value likewise selects _midFade.
    _screenFader.Fade(value, 0.0f, delay, id);
}

void PlayerCanvasHandler::ShowEmoji(const Engine::Core::AssetRef& emoji)
{
    _emojisVisualizer.ShowEmoji(emoji);
}

} // namespace Views
