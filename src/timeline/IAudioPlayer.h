#pragma once
// The transition sound between two video scenes, as the timeline node processor drives it.

namespace Timeline
{

class IAudioPlayer
{
public:
    virtual ~IAudioPlayer() = default;

    virtual void PlayAudio() = 0;
    virtual void SetLooping(bool val) = 0;
    // Fades out, then stops.
    virtual void StopAudio() = 0;
};

} // namespace Timeline
