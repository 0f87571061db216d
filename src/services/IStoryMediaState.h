#pragma once
// Whether the story's media (every timeline, sound and still the story names) are in memory.
// The app's story runtime implements it as a world service; the start screen reads it so the
// main scene never opens before the preload has ended, however long that takes.
namespace Shell
{

class IStoryMediaState
{
public:
    virtual ~IStoryMediaState() = default;
    virtual bool StoryMediaLoaded() const = 0;
};

} // namespace Shell
