/*
 * Shows a question with up to MaxAnswers answers and makes sure that touch, gaze, number keys and
 * the timeout all answer through the same button click. InitializeButtons gives each shown button
 * the caller's action first and the panel's own reactions after it: delayed hiding, stopping the
 * timer, and fading picture and sound. StartTimer schedules the default choice, which clicks
 * button 0 unless CancelTimer comes first. Flags set around a simulated click let
 * CurrentAnswerSource tell who answered, and _answerIgnored lets the action call off the fades of
 * its own click.
 */
#include "views/decisions/DecisionsHandler.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/InputState.h"
#include "engine/lang/TextTable.h"
#include "engine/settings/ISettingsStore.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Text.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Views
{

using Engine::Core::Handle;
using Engine::Core::Log;

std::string_view AnswerSourceName(AnswerSource source)
{
    switch (source)
    {
    case AnswerSource::Dwell:
        return "dwell";
    case AnswerSource::Timeout:
        return "timeout";
    case AnswerSource::Key:
        return "key";
    case AnswerSource::Touch:
        break;
    }
    // Reached for Touch and for a value outside the enumeration, so a name is returned in both
    // cases.
    return "touch";
}

void DecisionsHandler::Describe(Engine::Core::TypeSchema<DecisionsHandler>& s)
{
    s.Field("_decisionButtons", &DecisionsHandler::_decisionButtons)
        .Field("_videoPlayerAudioSource", &DecisionsHandler::_videoPlayerAudioSource)
        .Field("_middleUIButton", &DecisionsHandler::_middleUIButton)
        .Field("_leftUIButton", &DecisionsHandler::_leftUIButton)
        .Field("_rightUIButton", &DecisionsHandler::_rightUIButton)
        .Field("_tripleSetupRotation", &DecisionsHandler::_tripleSetupRotation)
        .Field("_dualSetupRotation", &DecisionsHandler::_dualSetupRotation)
        .Field("_questionUIView", &DecisionsHandler::_questionUIView)
        .Field("_videoFadeHandler", &DecisionsHandler::_videoFadeHandler)
        .Field("_playerHandler", &DecisionsHandler::_playerHandler)
        .Operation("InitQuestion", &DecisionsHandler::InitQuestion)
        .Operation("StartTimer", &DecisionsHandler::StartTimer)
        .Operation(SelectDefaultChoiceName, &DecisionsHandler::SelectDefaultChoice)
        .Operation("CancelTimer", &DecisionsHandler::CancelTimer)
        .Operation("DecisionSelected", &DecisionsHandler::DecisionSelected)
        .Operation("DisableButtons", &DecisionsHandler::DisableButtons)
        .Operation("HideButtons", &DecisionsHandler::HideButtons)
        .Operation("HideButtonsInvocation", &DecisionsHandler::HideButtonsInvocation)
        .Operation("FadePlayer", &DecisionsHandler::FadePlayer)
        .Operation("FadeDownVideoPlayerSound", &DecisionsHandler::FadeDownVideoPlayerSound);
}

void DecisionsHandler::InitQuestion(std::string question)
{
    // Translated before logging, so the log holds the text the player sees.
    question = Engine::Lang::Translate(World(), question);
    Log::Debug("DecisionsHandler: shows the question \"" + question + "\"");
    if (QuestionUIView* view = _questionUIView.Get())
        view->Init(std::move(question));
}

void DecisionsHandler::InitializeButtons(std::vector<std::string>& answers,
                                         const std::vector<std::function<void()>>& actions)
{
    // Drops a mark left over from an earlier question, which would otherwise suppress the fades of
    // this one's first click.
    _answerIgnored = false;
    // The scarcest part decides: 3 answers and 3 actions on a panel with 2 buttons show 2.
    const std::size_t shown = std::min({answers.size(), actions.size(), _decisionButtons.size(), MaxAnswers});
    if (shown < actions.size())
        Log::Error("Decision panel: " + std::to_string(actions.size()) +
                   " answers were asked for, but it has " + std::to_string(_decisionButtons.size()) +
                   " answer buttons and shows at most " + std::to_string(MaxAnswers) + "; showing " +
                   std::to_string(shown));
    InitAnswers(answers, shown);
    // Update reads this to decide which number keys count.
    _shownAnswers = shown;

    Handle<DecisionsHandler> self = HandleTo(this);
    for (std::size_t i = 0; i < _decisionButtons.size(); ++i)
    {
        const DecisionButton& entry = _decisionButtons[i];
        if (i >= shown)
        {
            // A button without an answer must not answer anything.
            if (Engine::Core::Event<>* clicked = entry.ButtonClickedEvent())
                clicked->Clear();
            continue;
        }
        if (!entry.IsConsistent())
            Log::Error("Decision panel: answer button " + std::to_string(i) +
                       " has no gazeable button, or its gazeable button clicks another button; answer " +
                       std::to_string(i) + " cannot be given by gaze or touch");
        // InitButton clears the event, so it has to run before the reactions below are added. It
        // also puts the caller's action first, where it can still mark the click as ignored before
        // the fades check.
        entry.InitButton(actions[i]);
        Engine::Core::Event<>* clicked = entry.ButtonClickedEvent();
        if (!clicked)
            continue;
        // The buttons may outlive the panel: each reaction checks that it is still there.
        clicked->Subscribe(
            [self]
            {
                if (self)
                    self->HideButtonsInvocation();
            });
        clicked->Subscribe(
            [self]
            {
                if (self)
                    self->CancelTimer();
            });
        clicked->Subscribe(
            [self]
            {
                if (self)
                    self->FadePlayer();
            });
        clicked->Subscribe(
            [self]
            {
                if (self)
                    self->FadeDownVideoPlayerSound();
            });
    }
}

// Shows as many answers as there are texts and buttons, up to MaxAnswers, for a caller that has no
// actions to count.
void DecisionsHandler::InitAnswers(std::vector<std::string>& answers)
{
    InitAnswers(answers, std::min({answers.size(), _decisionButtons.size(), MaxAnswers}));
}

void DecisionsHandler::InitAnswers(std::vector<std::string>& answers, std::size_t shown)
{
    // An earlier question may have left buttons inactive, so all are activated first; those
    // without an answer are hidden again below.
    for (const DecisionButton& entry : _decisionButtons)
        if (Engine::Core::GameObject* object = entry.ButtonGO())
            object->SetActive(true);
    // Changes the caller's list in place, and does so before the translation, which therefore
    // looks up the text with its newlines already replaced.
    for (std::string& answer : answers)
        answer = Engine::Ui::ReplaceEscapedNewlines(answer);
    // The node keeps its authored texts: a retry asks the same question again.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < shown && i < answers.size(); ++i)
        texts.push_back(Engine::Lang::Translate(World(), answers[i]));

    Interaction::GazeableUiButton* left = _leftUIButton.Get();
    Interaction::GazeableUiButton* right = _rightUIButton.Get();
    Interaction::GazeableUiButton* middle = _middleUIButton.Get();
    // The middle button belongs to the three-answer layout only; with two answers, left and right
    // carry them.
    if (middle)
        middle->SetVisibility(shown > 2);
    // Fewer than two answers only come from broken content: the side without one stays hidden.
    if (left && shown > 0)
        left->Init(texts[0]);
    else if (left)
        left->DisableButton();
    if (right && shown > 1)
        right->Init(texts[1]);
    else if (right)
        right->DisableButton();
    if (middle && shown > 2)
        middle->Init(texts[2]);

    std::string listed;
    for (std::size_t i = 0; i < shown; ++i)
        listed += (i ? ", \"" : "\"") + texts[i] + "\"";
    Log::Debug("DecisionsHandler: shows the answers " + listed);

    // The two side buttons turn by the same angle in opposite directions: a setup rotation of 30
    // gives left -30 and right 30. The middle one is not turned.
    const float rotation = shown > 2 ? _tripleSetupRotation : _dualSetupRotation;
    if (left)
        left->SetRotation(-rotation);
    if (right)
        right->SetRotation(rotation);
}

// Either source is enough: the pacing service's flag, or a stored setting of exactly 1. With
// neither service present the question is timed.
bool DecisionsHandler::IsUntimed() const
{
    if (const auto* pacing = World().FindService<DecisionPacing>(); pacing && pacing->Untimed)
        return true;
    const auto* store = World().FindService<Engine::Settings::ISettingsStore>();
    return store && store->HasKey(DecisionPacing::UntimedSettingKey) &&
           store->GetInt(DecisionPacing::UntimedSettingKey) == 1;
}

void DecisionsHandler::Update()
{
    const auto* input = World().FindService<Engine::Input::InputState>();
    if (!input)
        return;
    using Engine::Input::Key;
    constexpr Key keys[MaxAnswers] = {Key::Digit1, Key::Digit2, Key::Digit3};
    // InitializeButtons caps _shownAnswers at MaxAnswers, which keeps keys[i] inside the array.
    for (std::size_t i = 0; i < std::min(_shownAnswers, _decisionButtons.size()); ++i)
    {
        if (!input->GetKeyDown(keys[i]))
            continue;
        Interaction::GazeableUiButton* wrapper = _decisionButtons[i].GazeableUiButton();
        // Only an answer the player could select by gaze or touch right now.
        if (!wrapper || !wrapper->IsSelectable())
            continue;
        // Raises the flag for the length of the click and lowers it on leaving the scope, even by
        // an exception, so that a later click is not reported as a key answer.
        struct Selecting
        {
            bool& Flag;
            explicit Selecting(bool& flag) : Flag(flag) { Flag = true; }
            ~Selecting() { Flag = false; }
        } selecting(_selectingByKey);
        wrapper->OnClick();
        // One answer per frame: with 1 and 2 pressed together, answer 0 is taken if it is
        // selectable, otherwise answer 1 gets its turn.
        return;
    }
}

void DecisionsHandler::StartTimer(float nodeTimer)
{
    // A default choice still pending from an earlier question must not answer this one.
    CancelInvoke(SelectDefaultChoiceName);
    if (IsUntimed())
    {
        // The question waits for an answer with no countdown shown.
        if (QuestionUIView* view = _questionUIView.Get())
            view->HideTimer();
        return;
    }
    // Scheduled under the name that CancelInvoke is given here and in CancelTimer; with another
    // name the default choice would fire after an answer.
    Invoke(SelectDefaultChoiceName, nodeTimer, [this] { SelectDefaultChoice(); });
    int whole = 0;
    // Converting a float outside the int range is undefined, hence the clamp, and a non-finite
    // time shows 0. The display drops the fraction: 12.7 seconds count down from 12, while the
    // default choice still waits the full 12.7.
    if (std::isfinite(nodeTimer))
        whole = static_cast<int>(
            std::clamp(nodeTimer, static_cast<float>(INT_MIN / 2), static_cast<float>(INT_MAX / 2)));
    if (QuestionUIView* view = _questionUIView.Get())
        view->StartTimer(whole);
}

// Answers for the player by clicking the first button's wrapper, so the action and all reactions
// run as for a real click. Unlike Update, it does not ask IsSelectable first.
void DecisionsHandler::SelectDefaultChoice()
{
    if (_decisionButtons.empty())
    {
        Log::Error("Decision panel has no answer buttons; no default answer can be given");
        return;
    }
    Interaction::GazeableUiButton* wrapper = _decisionButtons[0].GazeableUiButton();
    if (!wrapper)
    {
        Log::Error("Decision panel: answer button 0 has no gazeable button; no default answer can be given");
        return;
    }
    // Lets CurrentAnswerSource report a timeout while the click's listeners run; the destructor
    // lowers the flag however the click ends.
    struct Selecting
    {
        bool& Flag;
        explicit Selecting(bool& flag) : Flag(flag) { Flag = true; }
        ~Selecting() { Flag = false; }
    } selecting(_selectingDefault);
    wrapper->OnClick();
}

// Stops both halves of the countdown, the pending default choice and the one on display. After an
// untimed question there is no pending choice to cancel.
void DecisionsHandler::CancelTimer()
{
    CancelInvoke(SelectDefaultChoiceName);
    if (QuestionUIView* view = _questionUIView.Get())
        view->StopTimer();
}

// Ends input and hides the question panel at once; the answer buttons themselves are hidden by the
// separate delayed routine.
void DecisionsHandler::DecisionSelected()
{
    DisableButtons();
    if (QuestionUIView* view = _questionUIView.Get())
        view->ShowPanel(false);
}

void DecisionsHandler::DisableButtons()
{
    // Works on the three layout buttons rather than on _decisionButtons, and skips those that are
    // unset.
    for (const Handle<Interaction::GazeableUiButton>& button :
         {_middleUIButton, _leftUIButton, _rightUIButton})
        if (button)
            button->DisableInteractavity();
}

void DecisionsHandler::HideButtons()
{
    Log::Debug("DecisionsHandler: hides the answers");
    for (const DecisionButton& entry : _decisionButtons)
    {
        if (Interaction::GazeableUiButton* wrapper = entry.GazeableUiButton())
            wrapper->DisableButton();
        // Dropping the listeners as well means that a late click on a hidden button cannot answer.
        if (Engine::Core::Event<>* clicked = entry.ButtonClickedEvent())
            clicked->Clear();
    }
}

void DecisionsHandler::HideButtonsInvocation()
{
    StartRoutine("HideAfterSeconds", HideAfterSeconds(HideButtonsDelay));
}

Engine::Core::Routine DecisionsHandler::HideAfterSeconds(float seconds)
{
    // Counts game time, so a paused game clock also holds back the hiding.
    co_await Engine::Core::WaitSeconds(seconds);
    HideButtons();
}

void DecisionsHandler::FadePlayer()
{
    // Only reads the mark. The sound reaction runs after this one and still needs it, so that is
    // where it is reset.
    if (_answerIgnored)
        return;
    if (Timeline::VideoFadeHandler* fade = _videoFadeHandler.Get())
        fade->FadeToBlack(0.0f, 0.0f, 0);
}

void DecisionsHandler::FadeDownVideoPlayerSound()
{
    // The last reaction of a click: an ignored answer ends here.
    if (std::exchange(_answerIgnored, false))
        return;
    if (!_videoPlayerAudioSource)
        return;
    // The tween's callbacks keep their own copy of the handle, so they do not reach back into the
    // panel for it.
    Handle<Engine::Media::AudioSource> source = _videoPlayerAudioSource;
    // Ends a fade still running from an earlier answer; otherwise two tweens would write the same
    // volume.
    _soundFade.Kill();
    _soundFade = Engine::Tween::Tweens(World()).To<float>(
        source, [source] { return source->Volume(); }, [source](float v) { source->SetVolume(v); }, 0.0f,
        SoundFadeTime);
}

// Gives a meaningful result only while a click is being raised, because it looks at the two flags
// and at this frame's input. The flags come first: if the mouse button goes down in the frame of a
// timeout, the answer is still reported as a timeout. A mouse press is likewise tested before
// gaze, and touch is the fallback when nothing matches.
AnswerSource DecisionsHandler::CurrentAnswerSource() const
{
    if (_selectingDefault)
        return AnswerSource::Timeout;
    if (_selectingByKey)
        return AnswerSource::Key;
    const auto* input = World().FindService<Engine::Input::InputState>();
    if (input && input->GetMouseButtonDown(0))
        return AnswerSource::Touch;
    const Interaction::PlayerHandler* player = FindPlayer();
    // The provider may be missing even when a player is found, so both are checked before Submit
    // is read.
    if (player && player->GazeProvider() && player->GazeProvider()->Submit())
        return AnswerSource::Dwell;
    return AnswerSource::Touch;
}

Interaction::PlayerHandler* DecisionsHandler::FindPlayer() const
{
    if (Interaction::PlayerHandler* player = _playerHandler.Get())
        return player;
    // Used when the authored handle is empty or its player is gone. The first match in scene order
    // is returned and not stored, so the search runs again at the next call.
    for (Engine::Core::Scene* scene : World().Scenes())
        if (Interaction::PlayerHandler* player = scene->FindComponent<Interaction::PlayerHandler>())
            return player;
    return nullptr;
}

} // namespace Views
