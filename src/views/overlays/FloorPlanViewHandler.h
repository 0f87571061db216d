#pragma once
// Two floor-plan pictures, left and right, that fade in and out together, and a highlight
// frame that can be coloured in to mark the first plan. The plans' objects are active only
// while shown: the first right-plan graphic to finish fading out deactivates both.
#include "engine/core/Color.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "services/OverlayInterfaces.h"

#include <functional>
#include <vector>

namespace Views
{

class FloorPlanViewHandler : public Engine::Core::Component, public IFloorPlanViewHandler
{
public:
    // One graphic of a plan and its alpha when shown.
    struct FadeableGraphic
    {
        Engine::Core::Handle<Engine::Ui::Graphic> Image;
        float OrginalFadeVal = 1.0f;
    };

    static void Describe(Engine::Core::TypeSchema<FloorPlanViewHandler>& s);

    void Awake() override;

    void ShowFloorPlans(float animationTime) override;
    void HideFloorPlans(float animationTime) override;
    void HighlightFloorPlan(float animationTime) override;
    // Authoring step: every graphic under each plan with its current alpha; existing entries stay.
    void GetGraphics();

    const std::vector<FadeableGraphic>& LeftFloorPlanGraphics() const { return _leftFloorPlanGraphics; }
    const std::vector<FadeableGraphic>& RightFloorPlanGraphics() const { return _rightFloorPlanGraphics; }

    // Scene set-up from code; the scene loader fills the fields instead.
    void SetPlans(Engine::Core::GameObject* left, Engine::Core::GameObject* right,
                  Engine::Ui::Image* highlight, Engine::Core::Color highlightColor);

private:
    Engine::Core::GameObject* Plan(const Engine::Core::Handle<Engine::Core::Component>& plan) const;
    void SetPlansActive(bool active);
    // Fades every graphic of both plans; `rightDone` runs when a right-plan fade completes.
    void FadeAll(bool show, float time, const std::function<void()>& rightDone);

    // Authored as lists of graphics; each alpha is read when the handler wakes.
    std::vector<Engine::Core::Handle<Engine::Ui::Graphic>> _leftGraphicsAuthored;
    std::vector<Engine::Core::Handle<Engine::Ui::Graphic>> _rightGraphicsAuthored;
    Engine::Core::Handle<Engine::Ui::Image> _highlight;
    // Any component on each plan's object.
    Engine::Core::Handle<Engine::Core::Component> _leftFloorPlan;
    Engine::Core::Handle<Engine::Core::Component> _rightFloorPlan;
    Engine::Core::Color _highlightColor = Engine::Core::Color::White();

    std::vector<FadeableGraphic> _leftFloorPlanGraphics;
    std::vector<FadeableGraphic> _rightFloorPlanGraphics;
    // The running fade of each graphic, parallel to the lists: a new fade replaces it, so a
    // hide still fading when the plans are shown again neither undoes the show nor
    // deactivates the plans when it would have ended.
    std::vector<Engine::Tween::TweenHandle> _leftFades;
    std::vector<Engine::Tween::TweenHandle> _rightFades;
};

} // namespace Views
