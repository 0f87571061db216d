#pragma once
// The question panel: the question text over a background, an upper accent and a glow, with
// the countdown. It fades in and out in three stages of _animationTime each (background,
// then accent and glow, then text; the reverse when hiding). While it is shown the HUD is
// forced bright and the HUD tracking holds still over a wider angle.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/tween/TweenHandle.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "views/decisions/TimerUIView.h"
#include "views/overlays/HUDView.h"
#include "views/overlays/TrackingHUD.h"

#include <string>

namespace Views
{

class QuestionUIView : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<QuestionUIView>& s);

    void Start() override;

    void Init(std::string text);
    void StartTimer(int time);
    void StopTimer();
    // The countdown off the panel, for questions that wait for an answer.
    void HideTimer();
    void ShowPanel(bool val);

    void SetupSequence();
    void ShowAnimation();
    void HideAnimation();

    TimerUIView* Timer() const { return _timerUIView.Get(); }
    Engine::Tween::SequenceHandle PanelShowSequence() const { return _panelShowSequence; }
    Engine::Tween::SequenceHandle PanelHideSequence() const { return _panelHideSequence; }

private:
    Engine::Tween::TweenHandle Alpha(const Engine::Core::Handle<Engine::Ui::Graphic>& graphic, float alpha,
                                     float time);

    Engine::Core::Handle<TimerUIView> _timerUIView;
    Engine::Core::Handle<Engine::Ui::Text> _mainText;
    Engine::Core::Handle<HUDView> _hudView;
    Engine::Core::Handle<Engine::Ui::Image> _backgroundImage;
    Engine::Core::Handle<Engine::Ui::Image> _upperAccentImage;
    Engine::Core::Handle<Engine::Ui::Image> _glowImage;
    float _animationTime = 0.3f;
    Engine::Core::Handle<TrackingHUD> _trackingHud;

    Engine::Tween::SequenceHandle _panelShowSequence;
    Engine::Tween::SequenceHandle _panelHideSequence;
};

} // namespace Views
