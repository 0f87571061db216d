/*
 * Shows the caption cue that belongs to the current moment of a voice-over clip. Each LateUpdate
 * runs Follow, which keeps _track and _clipTime in step with the source, then looks up the cue and
 * hands its text to Show, which touches the label and band just on a change.
 */
#include "views/overlays/CaptionView.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioSource.h"
#include "engine/media/Captions.h"
#include "engine/settings/ISettingsStore.h"
#include "services/MediaAssetResolver.h"

#include <algorithm>

namespace Views
{

using Engine::Core::Log;

void CaptionView::Describe(Engine::Core::TypeSchema<CaptionView>& s)
{
    s.Field("_audioSource", &CaptionView::_audioSource)
        .Field("_text", &CaptionView::_text)
        .Field("_background", &CaptionView::_background)
        .Field("_backgroundAlpha", &CaptionView::_backgroundAlpha);
}

void CaptionView::Awake()
{
    if (auto* text = _text.Get())
        text->SetText("");
    // Show does nothing while the text equals _shownText, which starts empty, so an authored band
    // would stay visible before the first cue if it were not cleared here.
    if (auto* background = _background.Get())
        background->SetAlpha(0.0f);
    if (!_audioSource)
        Log::Error("CaptionView on " + Object().Path() + " has no voice-over audio source");
}

// A run choice of off wins over a stored 1, and an absent key counts as off.
bool CaptionView::CaptionsOn() const
{
    if (const auto* choice = World().FindService<CaptionChoice>(); choice && choice->On)
        return *choice->On;
    const auto* store = World().FindService<Engine::Settings::ISettingsStore>();
    return store && store->HasKey(CaptionChoice::SettingKey) && store->GetInt(CaptionChoice::SettingKey) == 1;
}

// After the routines, so a clip a voice-over routine starts this frame has its first cue on
// this frame's picture.
void CaptionView::LateUpdate()
{
    Engine::Media::AudioSource* source = _audioSource.Get();
    if (source)
        Follow(*source);
    else
        _track = nullptr;
    const Engine::Media::CaptionCue* cue =
        _track && CaptionsOn() ? _track->CueAt(static_cast<float>(_clipTime)) : nullptr;
    Show(cue ? cue->Text : std::string());
    // Cleared after Show, so this frame's cue is still drawn; the next frame has no track and
    // hides it.
    if (_track && _clipTime >= _track->End())
        _track = nullptr;
}

// Followed whether captions are on or not, so turning them on mid-clip shows the right cue.
void CaptionView::Follow(Engine::Media::AudioSource& source)
{
    // Comparing start counts, not clips, catches the same clip started again. The return skips the
    // delta, so the frame of the start reads 0.0 and, at 0.02 s a frame, the next reads 0.02.
    if (source.ClipStarts() != _clipStarts)
    {
        _clipStarts = source.ClipStarts();
        _clip = source.Clip();
        _clipTime = 0.0;
        auto* captions = World().FindService<Timeline::ICaptionSource>();
        _track = captions && _clip ? captions->FindCaptions(*_clip) : nullptr;
        return;
    }
    if (!_track)
        return;
    if (source.Clip() != _clip)
        _track = nullptr; // a new clip set without being started: the old one stopped
    else if (!source.IsPaused())
        _clipTime += World().Clock().DeltaTime();
}

void CaptionView::Show(const std::string& text)
{
    if (text == _shownText)
        return;
    if (!_shownText.empty())
        Log::Info("caption hidden");
    _shownText = text;
    if (auto* label = _text.Get())
        label->SetText(text);
    if (auto* background = _background.Get())
        background->SetAlpha(text.empty() ? 0.0f : _backgroundAlpha);
    if (!text.empty())
    {
        // The copy is flattened so a two-line caption stays one log entry; the label keeps its
        // break.
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        Log::Info("caption: " + line);
    }
}

} // namespace Views
