#pragma once
// The info panel: a translucent panel with an explanatory text, an optional emoji and a sound
// when it is shown. Each pending hide runs on its own delay: a later show does not cancel an
// earlier hide, so two entries shown 1 s apart with 3 s timers hide the panel twice.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/media/AudioSource.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "services/OverlayInterfaces.h"

#include <string>

namespace Views
{

class InfoPanelHandler : public Engine::Core::Component, public IInfoPanelHandler
{
public:
    static void Describe(Engine::Core::TypeSchema<InfoPanelHandler>& s);

    void Awake() override;

    void SetText(const std::string& text) override;
    // An empty reference removes the emoji.
    void SetEmoji(const Engine::Core::AssetRef& emojiSprite) override;
    void ShowPanel(bool val) override;
    void HidePanel(float delay) override;

    struct Parts
    {
        Engine::Ui::Text* ScalingText = nullptr;
        Engine::Ui::Text* MainText = nullptr;
        Engine::Ui::Image* InfoEmoji = nullptr;
        Engine::Ui::Image* Background = nullptr;
        Engine::Ui::Image* UpperAccent = nullptr;
        Engine::Ui::Image* Glow = nullptr;
        Engine::Media::AudioSource* Sound = nullptr;
    };
    // Scene set-up from code; the scene loader fills the fields instead.
    void SetParts(const Parts& parts);

private:
    Engine::Core::Routine HideDelayed(float delay);
    // Whether the emoji image has a picture to show.
    bool EmojiHasPicture() const;

    float _animationTime = 0.5f;
    Engine::Core::Handle<Engine::Ui::Text> _scalingText;
    Engine::Core::Handle<Engine::Ui::Text> _mainText;
    Engine::Core::Handle<Engine::Ui::Image> _infoEmoji;
    Engine::Core::Handle<Engine::Ui::Image> _backgroundImage;
    Engine::Core::Handle<Engine::Ui::Image> _upperAccentImage;
    Engine::Core::Handle<Engine::Ui::Image> _glowImage;
    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;

    float _delay = 0.0f;
};

} // namespace Views
