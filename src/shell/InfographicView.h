#pragma once
// A group of graphics (pictures, captions) that fade in and out together: the start screen's
// infographic of the chosen viewing mode. It never blocks a tap or the gaze, and starts
// hidden: faded out and its object inactive until it is shown.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/Ease.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Graphic.h"

#include <vector>

namespace Shell
{

class InfographicView : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<InfographicView>& s);

    void Awake() override;

    // Activates the object, then fades every graphic to alpha 1 over `time` seconds.
    void ShowInfographics(float time, Engine::Tween::Ease ease);
    // Fades every graphic to alpha 0 over `time` seconds, starting after `delay`; the object
    // stays active.
    void HideInfographics(float time, float delay, Engine::Tween::Ease ease);
    // For buttons and timeline cues: the same with the ease-in sine curve and no delay.
    void Show(float time);
    void Hide(float time);

private:
    void FadeAll(float alpha, float time, float delay, Engine::Tween::Ease ease);

    std::vector<Engine::Core::Handle<Engine::Ui::Graphic>> _infographicGraphics;
    // One running fade per graphic: a newer fade replaces the older one.
    std::vector<Engine::Tween::TweenHandle> _fades;
};

} // namespace Shell
