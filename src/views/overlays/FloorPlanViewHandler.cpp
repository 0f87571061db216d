/*
 * Fades two floor plans in and out together and tints a highlight image. Awake records the
 * starting alpha of the graphics, hides them and switches both plans off. ShowFloorPlans and
 * HideFloorPlans then go through FadeAll, which moves the listed graphics to their recorded alpha
 * or to 0. Showing activates the plans before the fade, while hiding deactivates them from a
 * fade's completion. SetPlans must come before Awake for its plans to be collected there.
 */
#include "views/overlays/FloorPlanViewHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/tween/TweenManager.h"
#include "views/overlays/GraphicFade.h"

#include <memory>

namespace Views
{

using Engine::Core::Handle;

void FloorPlanViewHandler::Describe(Engine::Core::TypeSchema<FloorPlanViewHandler>& s)
{
    // The authored lists go into members of their own, because Awake pairs their graphics with an
    // alpha before the fades use them.
    s.Field("_leftFloorPlanGraphics", &FloorPlanViewHandler::_leftGraphicsAuthored)
        .Field("_rightFloorPlanGraphics", &FloorPlanViewHandler::_rightGraphicsAuthored)
        .Field("_highlight", &FloorPlanViewHandler::_highlight)
        .Field("_leftFloorPlan", &FloorPlanViewHandler::_leftFloorPlan)
        .Field("_rightFloorPlan", &FloorPlanViewHandler::_rightFloorPlan)
        .Field("_highlightColor", &FloorPlanViewHandler::_highlightColor)
        .Operation("ShowFloorPlans", &FloorPlanViewHandler::ShowFloorPlans)
        .Operation("HideFloorPlans", &FloorPlanViewHandler::HideFloorPlans)
        .Operation("HighlightFloorPlan", &FloorPlanViewHandler::HighlightFloorPlan)
        .Operation("GetGraphics", &FloorPlanViewHandler::GetGraphics);
}

// A plan is stored as a handle to a component on it, and Plan turns that back into the object. A
// null argument clears the matching handle.
void FloorPlanViewHandler::SetPlans(Engine::Core::GameObject* left, Engine::Core::GameObject* right,
                                    Engine::Ui::Image* highlight, Engine::Core::Color highlightColor)
{
    auto anyComponent = [](Engine::Core::GameObject* plan)
    {
        if (!plan)
            return Handle<Engine::Core::Component>();
        auto* transform = plan->GetComponent<Engine::Core::Component>();
        return transform ? transform->SelfHandle() : Handle<Engine::Core::Component>();
    };
    _leftFloorPlan = anyComponent(left);
    _rightFloorPlan = anyComponent(right);
    _highlight = highlight ? highlight->HandleTo(highlight) : Handle<Engine::Ui::Image>();
    _highlightColor = highlightColor;
}

Engine::Core::GameObject* FloorPlanViewHandler::Plan(const Handle<Engine::Core::Component>& plan) const
{
    Engine::Core::Component* component = plan.Get();
    return component ? &component->Object() : nullptr;
}

void FloorPlanViewHandler::Awake()
{
    // The alphas are read before HideFloorPlans takes them to 0; read later, they would make
    // showing fade to nothing. Empty handles are skipped.
    for (const auto& graphic : _leftGraphicsAuthored)
        if (graphic)
            _leftFloorPlanGraphics.push_back({graphic, graphic.Get()->Alpha()});
    for (const auto& graphic : _rightGraphicsAuthored)
        if (graphic)
            _rightFloorPlanGraphics.push_back({graphic, graphic.Get()->Alpha()});
    // Plans authored without lists fade every graphic they have, as the authoring step lists them.
    if (_leftFloorPlanGraphics.empty() && _rightFloorPlanGraphics.empty())
        GetGraphics();
    HideFloorPlans(0.0f);
    // Set directly, so the plans start inactive without depending on a fade's completion.
    SetPlansActive(false);
}

// Appends graphics with their alpha of the moment and does not clear, so Awake calls it just when
// both lists are empty. A null plan adds nothing.
void FloorPlanViewHandler::GetGraphics()
{
    auto collect = [](Engine::Core::GameObject* plan, std::vector<FadeableGraphic>& into)
    {
        if (!plan)
            return;
        for (Engine::Ui::Graphic* graphic : plan->GetComponentsInChildren<Engine::Ui::Graphic>(true))
            into.push_back({graphic->HandleTo(graphic), graphic->Alpha()});
    };
    collect(Plan(_leftFloorPlan), _leftFloorPlanGraphics);
    collect(Plan(_rightFloorPlan), _rightFloorPlanGraphics);
}

void FloorPlanViewHandler::SetPlansActive(bool active)
{
    if (Engine::Core::GameObject* left = Plan(_leftFloorPlan))
        left->SetActive(active);
    if (Engine::Core::GameObject* right = Plan(_rightFloorPlan))
        right->SetActive(active);
}

// A graphic authored at alpha 0.4 returns to 0.4, not to 1. `rightDone` is attached to every live
// right-plan graphic, so it may run several times per call.
void FloorPlanViewHandler::FadeAll(bool show, float time, const std::function<void()>& rightDone)
{
    auto fade = [&](const std::vector<FadeableGraphic>& list, std::vector<Engine::Tween::TweenHandle>& fades,
                    bool right)
    {
        fades.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            // The handle at i belongs to the graphic at i, so killing it stops an earlier show or
            // hide from pulling the same alpha the other way.
            fades[i].Kill();
            Engine::Ui::Graphic* graphic = list[i].Image.Get();
            if (!graphic)
                continue;
            fades[i] = FadeGraphic(*graphic, show ? list[i].OrginalFadeVal : 0.0f, time);
            if (right && rightDone)
                fades[i].OnComplete(rightDone);
        }
    };
    fade(_leftFloorPlanGraphics, _leftFades, false);
    fade(_rightFloorPlanGraphics, _rightFades, true);
}

void FloorPlanViewHandler::ShowFloorPlans(float animationTime)
{
    Engine::Core::Log::Debug("FloorPlanViewHandler: showing the floor plans");
    SetPlansActive(true);
    FadeAll(true, animationTime, nullptr);
}

void FloorPlanViewHandler::HideFloorPlans(float animationTime)
{
    if (animationTime > 0.0f)
        Engine::Core::Log::Debug("FloorPlanViewHandler: hiding the floor plans");
    // The first right-plan graphic to finish deactivates both plans; the others change nothing.
    auto deactivated = std::make_shared<bool>(false);
    // The callback can run after this call and after the handler is gone, so it holds a handle and
    // a shared flag. With three right-plan graphics, the first to finish sets the flag and the
    // other two return at it.
    Handle<FloorPlanViewHandler> self = HandleTo(this);
    FadeAll(false, animationTime,
            [self, deactivated]
            {
                FloorPlanViewHandler* handler = self.Get();
                if (!handler || *deactivated)
                    return;
                *deactivated = true;
                handler->SetPlansActive(false);
            });
}

void FloorPlanViewHandler::HighlightFloorPlan(float animationTime)
{
    Engine::Ui::Image* highlight = _highlight.Get();
    if (!highlight)
        return;
    Engine::Core::Log::Debug("FloorPlanViewHandler: highlighting the first floor plan");
    Handle<Engine::Ui::Image> target = _highlight;
    // Fades from the image's present colour to _highlightColor; no method here puts the old colour
    // back.
    Engine::Tween::Tweens(World()).To<Engine::Core::Color>(
        target, [target] { return target.Get()->Color(); },
        [target](Engine::Core::Color c) { target.Get()->SetColor(c); }, _highlightColor, animationTime);
}

} // namespace Views
