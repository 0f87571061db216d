#pragma once
// The decision panel's controller: the decision node processor puts a question, its answers
// and a countdown on it, and hears an answer through the callbacks it wired to the answer
// buttons. One click (by touch, by a completed gaze dwell, or the default choice when the
// countdown runs out) runs, in order: the answer's callback, the 2-second hide of the
// buttons, the countdown stop, the video's fade to black and the fade of the video's sound.
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/media/AudioSource.h"
#include "engine/tween/TweenHandle.h"
#include "interaction/GazeableButtons.h"
#include "interaction/PlayerHandler.h"
#include "timeline/VideoFadeHandler.h"
#include "views/decisions/DecisionButton.h"
#include "views/decisions/QuestionUIView.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Views
{

// How an answer was given.
enum class AnswerSource
{
    Touch,   // a touch or click on the button the view centre points at
    Dwell,   // the gaze rested on the button for the dwell time
    Timeout, // the countdown ran out and the default answer was taken
    Key,     // a number key: 1 for the first answer, 2 for the second, 3 for the third
};

// Whether decisions wait for an answer: no countdown is shown and no default is taken. On
// when the world holds this service with Untimed set (--untimed) or the stored setting
// "Untimed" is 1.
struct DecisionPacing
{
    static constexpr const char* UntimedSettingKey = "Untimed";
    bool Untimed = false;
};

std::string_view AnswerSourceName(AnswerSource source); // "touch", "dwell", "timeout"

class DecisionsHandler : public Engine::Core::Component
{
public:
    static constexpr const char* SelectDefaultChoiceName = "SelectDefaultChoice";
    static constexpr std::size_t MaxAnswers = 3;
    static constexpr float HideButtonsDelay = 2.0f;
    static constexpr float SoundFadeTime = 1.0f;

    static void Describe(Engine::Core::TypeSchema<DecisionsHandler>& s);

    // Number keys 1-3 give the answer shown for them.
    void Update() override;
    bool IsUntimed() const;

    void InitQuestion(std::string question);
    // Answer i's text goes to the left (0), right (1) and middle (2) button and its callback
    // to button entry i. Texts are converted in place ("\n" to line breaks): the list is the
    // node's own. Only answers that have a callback and a button are shown.
    void InitializeButtons(std::vector<std::string>& answers,
                           const std::vector<std::function<void()>>& actions);
    void InitAnswers(std::vector<std::string>& answers);
    void StartTimer(float nodeTimer);
    void SelectDefaultChoice();
    void CancelTimer();
    void DecisionSelected();
    void DisableButtons();
    void HideButtons();
    void HideButtonsInvocation();
    void FadePlayer();
    void FadeDownVideoPlayerSound();

    // How the answer being given right now came: meaningful while the click event runs.
    AnswerSource CurrentAnswerSource() const;
    // The answer being given right now belongs to no decision: the rest of this click closes
    // the panel but leaves the video and its sound alone.
    void IgnoreCurrentAnswer() { _answerIgnored = true; }

    const std::vector<DecisionButton>& DecisionButtons() const { return _decisionButtons; }
    QuestionUIView* QuestionView() const { return _questionUIView.Get(); }
    Interaction::GazeableUiButton* LeftButton() const { return _leftUIButton.Get(); }
    Interaction::GazeableUiButton* RightButton() const { return _rightUIButton.Get(); }
    Interaction::GazeableUiButton* MiddleButton() const { return _middleUIButton.Get(); }
    bool IsDefaultChoicePending() const { return IsInvoking(SelectDefaultChoiceName); }

private:
    Engine::Core::Routine HideAfterSeconds(float seconds);
    void InitAnswers(std::vector<std::string>& answers, std::size_t shown);
    Interaction::PlayerHandler* FindPlayer() const;

    std::vector<DecisionButton> _decisionButtons;
    Engine::Core::Handle<Engine::Media::AudioSource> _videoPlayerAudioSource;
    Engine::Core::Handle<Interaction::GazeableUiButton> _middleUIButton;
    Engine::Core::Handle<Interaction::GazeableUiButton> _leftUIButton;
    Engine::Core::Handle<Interaction::GazeableUiButton> _rightUIButton;
    float _tripleSetupRotation = 33.0f;
    float _dualSetupRotation = 10.0f;
    Engine::Core::Handle<QuestionUIView> _questionUIView;
    Engine::Core::Handle<Timeline::VideoFadeHandler> _videoFadeHandler;
    // Whose gaze dwell selects; found in the open scenes when not set.
    Engine::Core::Handle<Interaction::PlayerHandler> _playerHandler;

    bool _selectingDefault = false;
    bool _selectingByKey = false;
    std::size_t _shownAnswers = 0;
    bool _answerIgnored = false;
    Engine::Tween::TweenHandle _soundFade;
};

} // namespace Views
