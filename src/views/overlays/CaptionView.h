#pragma once
// Captions of the voice-overs: the cue of the clip the voice-over source plays, as plain text
// on a dark band. Authored on a canvas below the view centre under a TrackingHUD, so it follows
// the head lazily as the HUD does, in either mode and in both eyes.
//
// The view watches the source rather than being told: every start of a clip (a cue, an
// ending, a cut card, the menu's resume, which starts the clip again) restarts its captions;
// the clip's time is counted on the game clock, so a pause holds the caption and a fixed-step
// run shows the same cues on the same frames on any machine. The captions come from the
// world's caption source (the catalog's "captions" entry of the clip). They are shown when
// the world holds CaptionChoice with a choice (--captions), else when the stored setting
// "Captions" is 1; off by default. Each cue writes "caption: <text>" when it shows and
// "caption hidden" when it goes.
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Engine::Media
{
class AudioClip;
class AudioSource;
class CaptionTrack;
} // namespace Engine::Media

namespace Views
{

// The run's own choice (--captions on|off), over the stored setting.
struct CaptionChoice
{
    static constexpr const char* SettingKey = "Captions";
    std::optional<bool> On;
};

class CaptionView : public Engine::Core::Component
{
public:
    static void Describe(Engine::Core::TypeSchema<CaptionView>& s);

    void Awake() override;
    void LateUpdate() override;

    bool CaptionsOn() const;
    // The text on screen, empty when none.
    const std::string& Shown() const { return _shownText; }

private:
    void Follow(Engine::Media::AudioSource& source);
    void Show(const std::string& text);

    Engine::Core::Handle<Engine::Media::AudioSource> _audioSource;
    Engine::Core::Handle<Engine::Ui::Text> _text;
    Engine::Core::Handle<Engine::Ui::Image> _background;
    float _backgroundAlpha = 0.6f;

    std::shared_ptr<Engine::Media::AudioClip> _clip;
    std::shared_ptr<const Engine::Media::CaptionTrack> _track;
    std::uint64_t _clipStarts = 0;
    double _clipTime = 0.0;
    std::string _shownText;
};

} // namespace Views
