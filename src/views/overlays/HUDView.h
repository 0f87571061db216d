#pragma once
// The HUD: indicators and labels floating in front of the player. It rests dim, brightens
// while the gaze rests on it, and is forced bright (and ignores gaze) while a question is
// shown. Texts and graphics tagged "Life" are info graphics with their own alphas.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/BoxCollider.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Graphic.h"
#include "interaction/GazeRoles.h"
#include "services/OverlayInterfaces.h"
#include "views/fadeable/FadeableElement.h"
#include "views/fadeable/FadeableElementField.h"

#include <vector>

namespace Views
{

class HUDView : public Engine::Core::Component, public virtual Interaction::IGazeable, public IHudView
{
public:
    static constexpr const char* LifeTag = "Life";

    static void Describe(Engine::Core::TypeSchema<HUDView>& s);

    void Awake() override;

    void OnGazeOn() override;
    void OnGazeOff() override;
    bool Exists() const override { return true; }

    // The resting, dimmed HUD, each fade starting after `delay`.
    void ShowHUD(float delay);
    void FadeInElements(bool animated);
    void FadeOutElements(bool animated);
    // Every graphic to one alpha; the HUD can no longer be hit by the gaze.
    void FadeAllElements(float val, bool animated);
    // false: forced bright, gaze ignored (a question is shown); true: gaze-controlled again.
    void SetHUDGazeableStatus(bool status);

    // Authoring steps: list every graphic of the HUD, or re-read their shown alphas.
    void GetFadeableElements();
    void GetFadeableElementsAlpha();

    static bool IsInfoGraphic(const Engine::Ui::Graphic& graphic);

    bool IsGazeable() const { return _isGazeable; }
    bool IsGazedUpon() const { return _isGazedUpon; }
    const std::vector<FadeableElement>& FadeableElements() const { return _fadeableElements; }
    std::vector<FadeableElement>& MutableFadeableElements() { return _fadeableElements; }

private:
    void FadeAll(float infoAlpha, float ordinaryAlpha, bool animated);
    void FadeAllAfter(float infoAlpha, float ordinaryAlpha, float delay);
    void FadeElement(std::size_t index, float alpha, bool animated);
    void SetColliderEnabled(bool enabled);

    float _onGazeOffAlphaValue = 0.2f;
    float _onGazeOffInfoAlphaValue = 0.7f;
    float _onGazeOnAlphaValue = 0.9f;
    float _onGazeInfoOnAlphaValue = 1.0f;
    float _animationTime = 0.5f;
    bool _isGazeable = false;
    Engine::Core::Handle<Engine::Physics::BoxCollider> _boxCollider;
    std::vector<FadeableElement> _fadeableElements;

    bool _isGazedUpon = false;
    std::vector<Engine::Tween::TweenHandle> _fades; // parallel to _fadeableElements
};

} // namespace Views
