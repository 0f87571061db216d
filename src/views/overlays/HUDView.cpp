/*
 * Moves a set of graphics between hidden, dim and bright alphas, and switches the collider that
 * lets the gaze hit them. The fading calls hand FadeAll a pair of alphas, one for info graphics
 * and one for the rest; it picks one for each graphic and FadeElement writes it or starts the
 * tween. The unanimated fade-in goes straight to FadeElement with each element's own default alpha
 * instead. Awake has to come first, because it fills the list, resolves the authored alphas and
 * then hides everything.
 */
#include "views/overlays/HUDView.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Text.h"

namespace Views
{

using Engine::Core::Handle;
using Engine::Ui::Graphic;

void HUDView::Describe(Engine::Core::TypeSchema<HUDView>& s)
{
    s.Field("_onGazeOffAlphaValue", &HUDView::_onGazeOffAlphaValue)
        .Field("_onGazeOffInfoAlphaValue", &HUDView::_onGazeOffInfoAlphaValue)
        .Field("_onGazeOnAlphaValue", &HUDView::_onGazeOnAlphaValue)
        .Field("_onGazeInfoOnAlphaValue", &HUDView::_onGazeInfoOnAlphaValue)
        .Field("_animationTime", &HUDView::_animationTime)
        .Field("_isGazeable", &HUDView::_isGazeable)
        .Field("_boxCollider", &HUDView::_boxCollider)
        .Field("_fadeableElements", &HUDView::_fadeableElements)
        .Operation("ShowHUD", &HUDView::ShowHUD)
        .Operation("FadeInElements", &HUDView::FadeInElements)
        .Operation("FadeOutElements", &HUDView::FadeOutElements)
        // Two arguments, authored as [value, animated].
        .Operation("FadeAllElements", Engine::Core::ValueKind::List,
                   [](HUDView& hud, const Engine::Core::Value& v)
                   {
                       // The count is checked before indexing, so a list such as [0.5] raises an
                       // error that names the size instead of reading past its end.
                       const Engine::Core::ValueList& args = v.AsList();
                       if (args.size() != 2)
                           throw Engine::Core::ArgumentException(
                               "FadeAllElements takes [value, animated], got a list of " +
                               std::to_string(args.size()) + " values.");
                       hud.FadeAllElements(args[0].AsFloat(), args[1].AsBool());
                   })
        .Operation("SetHUDGazeableStatus", &HUDView::SetHUDGazeableStatus)
        .Operation("OnGazeOn", &HUDView::OnGazeOn)
        .Operation("OnGazeOff", &HUDView::OnGazeOff)
        .Operation("GetFadeableElements", &HUDView::GetFadeableElements)
        .Operation("GetFadeableElementsAlpha", &HUDView::GetFadeableElementsAlpha);
}

void HUDView::Awake()
{
    // A HUD authored without a list fades every graphic it has, as the authoring step would list them.
    if (_fadeableElements.empty())
        for (Graphic* graphic : GetComponentsInChildren<Graphic>())
            _fadeableElements.emplace_back(*graphic);
    // Has to come before the hide below, which sets the graphics to alpha 0 and so removes the
    // authored value from them.
    ResolveAuthoredAlphas(_fadeableElements);
    // This also turns the collider off, so the hidden HUD gets no gaze hits until ShowHUD,
    // FadeInElements or SetHUDGazeableStatus(true) turns it on.
    FadeAllElements(0.0f, false);
}

bool HUDView::IsInfoGraphic(const Graphic& graphic)
{
    return dynamic_cast<const Engine::Ui::Text*>(&graphic) != nullptr || graphic.Object().CompareTag(LifeTag);
}

void HUDView::ShowHUD(float delay)
{
    Engine::Core::Log::Debug("HUDView: shows the HUD");
    // The collider is on from the moment of the call, even when the fade itself waits for the
    // delay.
    SetColliderEnabled(true);
    // A delay of 0 or less starts the fade now. With the default values a text goes to 0.7 and an
    // ordinary graphic to 0.2.
    if (delay > 0.0f)
        FadeAllAfter(_onGazeOffInfoAlphaValue, _onGazeOffAlphaValue, delay);
    else
        FadeAll(_onGazeOffInfoAlphaValue, _onGazeOffAlphaValue, true);
}

void HUDView::FadeInElements(bool animated)
{
    SetColliderEnabled(true);
    if (animated)
    {
        FadeAll(_onGazeInfoOnAlphaValue, _onGazeOnAlphaValue, true);
        return;
    }
    // The unanimated path restores each element's own default alpha, not the shared gaze-on
    // values, so the two paths can end at different alphas.
    for (std::size_t i = 0; i < _fadeableElements.size(); ++i)
        FadeElement(i, _fadeableElements[i].DefaultAlphaValue, false);
}

// Leaves the collider alone, so a dimmed HUD can still be hit by the gaze and brighten again.
void HUDView::FadeOutElements(bool animated)
{
    if (animated)
        FadeAll(_onGazeOffInfoAlphaValue, _onGazeOffAlphaValue, true);
    else
        // At once, info graphics included, to the ordinary resting alpha.
        FadeAll(_onGazeOffAlphaValue, _onGazeOffAlphaValue, false);
}

void HUDView::FadeAllElements(float val, bool animated)
{
    Engine::Core::Log::Debug(val > 0.0f ? "HUDView: shows the HUD at alpha " + std::to_string(val)
                                        : "HUDView: hides the HUD");
    SetColliderEnabled(false);
    FadeAll(val, val, animated);
}

void HUDView::SetHUDGazeableStatus(bool status)
{
    // Set before any fade because OnGazeOn and OnGazeOff test this flag to decide whether to fade.
    // On the return to gaze control, _isGazedUpon picks the state: looked at, the default alphas
    // apply at once; otherwise the HUD fades to its dim values.
    _isGazeable = status;
    SetColliderEnabled(status);
    if (!status)
        FadeInElements(true);
    else if (_isGazedUpon)
        FadeInElements(false);
    else
        FadeOutElements(true);
}

// The gaze is followed even while the HUD ignores it, so that when a question hides the
// HUD matches where the player is looking.
void HUDView::OnGazeOn()
{
    if (_isGazeable)
        FadeInElements(true);
    _isGazedUpon = true;
}

void HUDView::OnGazeOff()
{
    if (_isGazeable)
        FadeOutElements(true);
    _isGazedUpon = false;
}

void HUDView::GetFadeableElements()
{
    if (_fadeableElements.empty())
        Engine::Core::Log::Info("No fadeable elements found!");
    for (Graphic* graphic : GetComponentsInChildren<Graphic>())
        _fadeableElements.emplace_back(*graphic);
}

// Stores what the graphics show at this moment, so run it while the HUD looks as it should when
// bright; after Awake has hidden it, the stored defaults would be 0.
void HUDView::GetFadeableElementsAlpha()
{
    if (_fadeableElements.empty())
        Engine::Core::Log::Info("No fadeable elements found!");
    for (FadeableElement& element : _fadeableElements)
        if (Graphic* graphic = element.GraphicElement.Get())
            element.DefaultAlphaValue = graphic->Alpha();
}

void HUDView::FadeAll(float infoAlpha, float ordinaryAlpha, bool animated)
{
    for (std::size_t i = 0; i < _fadeableElements.size(); ++i)
    {
        // An element whose graphic is gone is skipped but keeps its index, so _fades stays in step
        // with the list.
        const Graphic* graphic = _fadeableElements[i].GraphicElement.Get();
        if (!graphic)
            continue;
        FadeElement(i, IsInfoGraphic(*graphic) ? infoAlpha : ordinaryAlpha, animated);
    }
}

void HUDView::FadeAllAfter(float infoAlpha, float ordinaryAlpha, float delay)
{
    // A fade that starts later takes over from whatever runs on the graphic at that moment.
    Invoke("ShowHUDFade", delay,
           [this, infoAlpha, ordinaryAlpha] { FadeAll(infoAlpha, ordinaryAlpha, true); });
}

void HUDView::FadeElement(std::size_t index, float alpha, bool animated)
{
    // The list can grow in Awake, in the authoring step or through MutableFadeableElements, so the
    // handles are brought to the same size before one is indexed.
    _fades.resize(_fadeableElements.size());
    FadeableElement& element = _fadeableElements[index];
    // Earlier fades end before the new alpha is applied; a tween left running would keep writing
    // its own values over it.
    element.StopFade();
    _fades[index].Kill();
    Graphic* graphic = element.GraphicElement.Get();
    if (!graphic)
        return;
    // With an _animationTime of 0 or less even an animated request is written directly and no
    // tween is made.
    if (!animated || _animationTime <= 0.0f)
    {
        graphic->SetAlpha(alpha);
        return;
    }
    // The callbacks hold their own copy of the handle, not a reference to the element, because the
    // vector may reallocate while the tween runs.
    Handle<Graphic> target = element.GraphicElement;
    _fades[index] = Engine::Tween::Tweens(World()).ToAlpha(
        target, [target] { return target->Color(); },
        [target](Engine::Core::Color c) { target->SetColor(c); }, alpha, _animationTime);
}

void HUDView::SetColliderEnabled(bool enabled)
{
    if (Engine::Physics::BoxCollider* collider = _boxCollider.Get())
        collider->SetEnabled(enabled);
}

} // namespace Views
