#pragma once
// Captions of a sound: timed lines of plain text read from a WebVTT file beside the clip.
// Only what captions of narration need is kept: cue times and text. Cue settings, styles,
// regions and notes are read past; markup tags are dropped and the common character
// references are turned into characters, so the text can be shown (and translated) as it is.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Assets
{
class AssetSystem;
}

namespace Engine::Media
{

struct CaptionCue
{
    float Start = 0.0f; // seconds into the clip
    float End = 0.0f;   // seconds into the clip, after Start
    std::string Text;   // lines joined with '\n'
};

class CaptionTrack
{
public:
    explicit CaptionTrack(std::vector<CaptionCue> cues) : _cues(std::move(cues)) {}

    // In file order, which the parser checks is by start time.
    const std::vector<CaptionCue>& Cues() const { return _cues; }
    // The cue shown at this time, or null: the last cue whose span holds it.
    const CaptionCue* CueAt(float seconds) const;
    float End() const;

private:
    std::vector<CaptionCue> _cues;
};

struct CaptionParseResult
{
    std::shared_ptr<CaptionTrack> Track; // null on failure
    std::string Error;                   // "<name>:<line>: what is wrong"
};

// A file this large is not captions; refused before it is read.
inline constexpr std::size_t MaxCaptionFileBytes = 1u << 20;

CaptionParseResult ParseWebVtt(std::string_view text, const std::string& name);

// Captions of a content catalog ("captions" entries), parsed on the asset workers.
void RegisterCaptionDecoder(Assets::AssetSystem& assets);

} // namespace Engine::Media
