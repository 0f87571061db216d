/*
 * Fades a panel of background, accent, glow, text and optional emoji in and out, with a sound on
 * showing. Callers set the text and the emoji first and then call ShowPanel, which looks at the
 * emoji image at that moment to decide whether it takes part in the fade. HidePanel starts a
 * routine that waits and then goes through ShowPanel(false), so immediate and delayed hides share
 * one path. A part that is not set is skipped throughout.
 */
#include "views/overlays/InfoPanelHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "views/overlays/EmojisHandler.h"
#include "views/overlays/GraphicFade.h"

namespace Views
{

using Engine::Core::Handle;

namespace
{

// The shown alphas. Awake sets the parts to 0 and ShowPanel fades to these values, so alphas
// authored on the graphics do not carry over.
constexpr float PanelAlpha = 0.5f;
constexpr float TextAlpha = 0.75f;
constexpr float EmojiAlpha = 0.8f;

// A null part becomes an empty handle, which is why SetParts accepts a partly filled Parts.
template <class T> Handle<T> HandleOf(T* component)
{
    return component ? component->HandleTo(component) : Handle<T>();
}

void Fade(Engine::Ui::Graphic* graphic, float alpha, float time)
{
    if (graphic)
        FadeGraphic(*graphic, alpha, time);
}

} // namespace

void InfoPanelHandler::Describe(Engine::Core::TypeSchema<InfoPanelHandler>& s)
{
    s.Field("_animationTime", &InfoPanelHandler::_animationTime)
        .Field("_scalingText", &InfoPanelHandler::_scalingText)
        .Field("_mainText", &InfoPanelHandler::_mainText)
        .Field("_infoEmoji", &InfoPanelHandler::_infoEmoji)
        .Field("_backgroundImage", &InfoPanelHandler::_backgroundImage)
        .Field("_upperAccentImage", &InfoPanelHandler::_upperAccentImage)
        .Field("_glowImage", &InfoPanelHandler::_glowImage)
        .Field("_audioSource", &InfoPanelHandler::_audioSource)
        .Operation("SetText", &InfoPanelHandler::SetText)
        .Operation("ShowPanel", &InfoPanelHandler::ShowPanel)
        .Operation("HidePanel", &InfoPanelHandler::HidePanel);
}

// Hides nothing itself: parts handed over after Awake keep their current alpha until ShowPanel
// fades them.
void InfoPanelHandler::SetParts(const Parts& parts)
{
    _scalingText = HandleOf(parts.ScalingText);
    _mainText = HandleOf(parts.MainText);
    _infoEmoji = HandleOf(parts.InfoEmoji);
    _backgroundImage = HandleOf(parts.Background);
    _upperAccentImage = HandleOf(parts.UpperAccent);
    _glowImage = HandleOf(parts.Glow);
    _audioSource = HandleOf(parts.Sound);
}

void InfoPanelHandler::Awake()
{
    // The casts give the list one element type, since images and texts would not deduce to a
    // common one. The scaling text is left out here and in ShowPanel; it only receives the string
    // in SetText.
    for (Engine::Ui::Graphic* graphic : {static_cast<Engine::Ui::Graphic*>(_backgroundImage.Get()),
                                         static_cast<Engine::Ui::Graphic*>(_upperAccentImage.Get()),
                                         static_cast<Engine::Ui::Graphic*>(_glowImage.Get()),
                                         static_cast<Engine::Ui::Graphic*>(_mainText.Get()),
                                         static_cast<Engine::Ui::Graphic*>(_infoEmoji.Get())})
        Fade(graphic, 0.0f, 0.0f);
}

void InfoPanelHandler::SetText(const std::string& text)
{
    if (Engine::Ui::Text* scaling = _scalingText.Get())
        scaling->SetText(text);
    if (Engine::Ui::Text* main = _mainText.Get())
        main->SetText(text);
}

void InfoPanelHandler::SetEmoji(const Engine::Core::AssetRef& emojiSprite)
{
    Engine::Ui::Image* emoji = _infoEmoji.Get();
    if (!emoji)
        return;
    EmojiPicture picture = ResolvePicture(World(), emojiSprite);
    // Only a reference that was given but found no picture is an error; an empty one is the normal
    // way to remove the emoji.
    if (!emojiSprite.Reference.empty() && !picture.Texture)
    {
        Engine::Core::Log::Error("InfoPanelHandler on " + Object().Path() + ": no picture " +
                                 emojiSprite.Reference + " is loaded; the text shows without its emoji");
        // Clears whatever else the failed lookup filled in, so both cases continue with the same
        // empty picture.
        picture = {};
    }
    ShowPicture(*emoji, picture);
    // An image without a picture draws as a plain rectangle of its colour: without one the
    // emoji is not shown at all.
    if (!picture.Texture)
        emoji->SetAlpha(0.0f);
}

// Asks the image itself instead of keeping a flag, so the answer follows whatever sprite it holds
// now.
bool InfoPanelHandler::EmojiHasPicture() const
{
    const Engine::Ui::Image* emoji = _infoEmoji.Get();
    return emoji && emoji->Sprite() != nullptr;
}

void InfoPanelHandler::ShowPanel(bool val)
{
    const float t = _animationTime;
    if (val)
    {
        const Engine::Ui::Text* main = _mainText.Get();
        Engine::Core::Log::Debug("InfoPanelHandler: showing \"" + (main ? main->String() : std::string()) +
                                 "\"" + (EmojiHasPicture() ? " with its emoji" : ""));
        // Plays on every show, including one made while the panel is already visible.
        if (Engine::Media::AudioSource* sound = _audioSource.Get())
            sound->Play();
        Fade(_backgroundImage.Get(), PanelAlpha, t);
        Fade(_upperAccentImage.Get(), PanelAlpha, t);
        Fade(_glowImage.Get(), PanelAlpha, t);
        Fade(_mainText.Get(), TextAlpha, t);
        // Without a sprite the emoji must stay at the alpha 0 that SetEmoji gave it; fading it to
        // 0.8 would draw a bare rectangle.
        if (EmojiHasPicture())
            Fade(_infoEmoji.Get(), EmojiAlpha, t);
        return;
    }
    Engine::Core::Log::Debug("InfoPanelHandler: hiding");
    Fade(_mainText.Get(), 0.0f, t);
    Fade(_upperAccentImage.Get(), 0.0f, t);
    Fade(_glowImage.Get(), 0.0f, t);
    Fade(_backgroundImage.Get(), 0.0f, t);
    if (EmojiHasPicture())
        Fade(_infoEmoji.Get(), 0.0f, t);
}

void InfoPanelHandler::HidePanel(float delay)
{
    _delay = delay;
    // The delay is passed by value, so each routine keeps its own. HidePanel(3) followed one
    // second later by HidePanel(5) hides at 3 s and again at 6 s, although _delay then holds 5.
    StartRoutine("HideDelayed", HideDelayed(_delay));
}

Engine::Core::Routine InfoPanelHandler::HideDelayed(float delay)
{
    // The wait covers only the start of the fade: with a delay of 3 and the default time of 0.5,
    // the panel is fully gone after about 3.5 s.
    co_await Engine::Core::WaitSeconds(delay);
    ShowPanel(false);
}

} // namespace Views
