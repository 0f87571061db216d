#pragma once
// The overlays a scene's timeline acts on, as far as the timeline player controller calls
// them. The overlay components implement these; images are content references the overlay
// resolves itself.
#include "engine/core/Value.h"

#include <string>
#include <vector>

namespace Views
{

class IHudView
{
public:
    virtual ~IHudView() = default;
    // The resting, dimmed HUD, each fade starting after `delay` seconds.
    virtual void ShowHUD(float delay) = 0;
    // Every graphic to one alpha (faded or at once); the HUD stops being hittable.
    virtual void FadeAllElements(float val, bool animated) = 0;
};

class IFundsCanvasHandler
{
public:
    virtual ~IFundsCanvasHandler() = default;
    virtual void SetSavingsValue(int val) = 0;
    // Counts the display to the new figure `currentSavings`, showing `savingsDelta`.
    virtual void ChangeSavingsValue(int currentSavings, int savingsDelta, float delay) = 0;
    virtual void ShowSavings() = 0;
    virtual void HideSavings() = 0;
    // Fades every graphic of the counter to alpha 0 over `value` seconds (a title card
    // hides it). A counter that cannot fade keeps showing.
    virtual void HideHUD(float /*value*/) {}
};

// One timed emoji of a scene.
struct EmojiPlaybackContainer
{
    Engine::Core::AssetRef EmojiSprite;
    float StartTime = 0.0f;
    float AnimationTime = 0.33f;
    float AnimationDelay = 1.0f;
};

class IEmojisHandler
{
public:
    virtual ~IEmojisHandler() = default;
    virtual void SetEmojiSequenceDelay(float emojiSequenceDelay) = 0;
    virtual void ShowEmoji(const Engine::Core::AssetRef& emojiSprite) = 0;
    virtual void ShowEmojiSequence(const std::vector<Engine::Core::AssetRef>& emojisSprites) = 0;
    virtual void StartEmojisPlayback(const std::vector<EmojiPlaybackContainer>& emojiPlaybackContainers) = 0;
};

// One entry of a scene's info panel.
struct InfoPanelContent
{
    std::string Text;
    float Timer = 3.0f;
    Engine::Core::AssetRef Emoji; // empty: no emoji
};

class IInfoPanelHandler
{
public:
    virtual ~IInfoPanelHandler() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetEmoji(const Engine::Core::AssetRef& emojiSprite) = 0;
    virtual void ShowPanel(bool val) = 0;
    virtual void HidePanel(float delay) = 0;
};

class IFloorPlanViewHandler
{
public:
    virtual ~IFloorPlanViewHandler() = default;
    virtual void ShowFloorPlans(float animationTime) = 0;
    virtual void HideFloorPlans(float animationTime) = 0;
    virtual void HighlightFloorPlan(float animationTime) = 0;
};

// The lives display's own fade-in, which the life counter offers beside its refresh.
class ILifeCounterHud
{
public:
    virtual ~ILifeCounterHud() = default;
    virtual void ShowHUD(float value, float delay) = 0;
    // Fades the display out over `value` seconds (a title card hides it). A display that
    // cannot fade keeps showing.
    virtual void HideHUD(float /*value*/) {}
};

} // namespace Views
