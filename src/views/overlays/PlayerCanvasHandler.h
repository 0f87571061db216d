#pragma once
// The canvas fixed to the player's view: a full-view fader image and a view-fixed emoji.
// Its operations are for scene cues and controls set up in the scene.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

#include <string>

namespace Views
{

class PlayerCanvasHandler : public Engine::Core::Component
{
public:
    class ScreenFader
    {
    public:
        void FadeToBlack(float time, float delay, const std::string& id) { Fade(_maxFade, time, delay, id); }
        void FadeToTransparent(float time, float delay, const std::string& id)
        {
            Fade(_minFade, time, delay, id);
        }
        // A time of 0 or less is `_animationTime`; a negative value is `_midFade`.
        void Fade(float value, float time, float delay, const std::string& id);

        Engine::Ui::Image* FaderImage() const { return _faderImage.Get(); }

    private:
        friend class PlayerCanvasHandler;
        Engine::Core::Handle<Engine::Ui::Image> _faderImage;
        float _maxFade = 1.0f;
        float _minFade = 0.0f;
        float _midFade = 0.77f;
        float _animationTime = 1.0f;
        Engine::Tween::Ease _defaultEase = Engine::Tween::Ease::InSine;
    };

    // Plays one prepared fade cycle for any emoji it is given, from the cycle's start.
    class EmojisVisualizer
    {
    public:
        // White with alpha 0; the cycle is prepared, paused.
        void Init();
        void ShowEmoji(const Engine::Core::AssetRef& emojiSprite);

        Engine::Ui::Image* Image() const { return _emojisImage.Get(); }

    private:
        friend class PlayerCanvasHandler;
        Engine::Core::Handle<Engine::Ui::Image> _emojisImage;
        float _animationTime = 0.5f;
        float _animationDelay = 2.0f;
        float _fadeValue = 1.0f;
        Engine::Tween::SequenceHandle _animationSequence;
    };

    static void Describe(Engine::Core::TypeSchema<PlayerCanvasHandler>& s);

    void Awake() override;
    void OnDestroy() override;

    void FadeToBlack(float time, float delay, const std::string& id);
    void FadeToTransparent(float time, float delay, const std::string& id);
    void FadeCustomValue(float value, float delay, const std::string& id);
    void ShowEmoji(const Engine::Core::AssetRef& emoji);

    const ScreenFader& Fader() const { return _screenFader; }
    const EmojisVisualizer& Visualizer() const { return _emojisVisualizer; }
    // Scene set-up from code; the scene loader fills the fields instead.
    void SetImages(Engine::Ui::Image* fader, Engine::Ui::Image* emoji);

private:
    Engine::Core::Handle<Engine::Ui::Canvas> _canvas;
    ScreenFader _screenFader;
    EmojisVisualizer _emojisVisualizer;
};

} // namespace Views
