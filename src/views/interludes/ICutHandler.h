#pragma once
// The cut screen as the cut node processor drives it: a title card between two scenes, or a
// gate in front of a chapter's downloadable content.
#include "engine/core/Event.h"
#include "engine/core/Value.h"
#include "story/graph/StateGraph.h"

#include <string>

namespace Views
{

class ICutHandler
{
public:
    virtual ~ICutHandler() = default;
    // The card in its hidden starting state.
    virtual void Init() = 0;
    // Shows the card with `text`; `delay` is the cut's length in seconds.
    virtual void ShowCutScene(const std::string& text, float delay) = 0;
    virtual void HideCutScene() = 0;
    // Stops the video, reclaims memory and raises OnCutFinished after `nodeTimer` seconds.
    virtual void StartCutTimer(int nodeTimer) = 0;
    virtual Engine::Core::Event<>& OnCutFinished() = 0;
    // The node's voice-over, if it names one, 1 s after the call.
    virtual void PlayAudioClip(const Engine::Core::AssetRef& nodeAudioClip) = 0;
    // Releases the current chapter's content when the flag is set.
    virtual void ReleaseMemory(bool nodeReleaseMemory) = 0;
    // Finishes the cut when the chapter's content is on the device; otherwise shows the
    // node's text and offers the menu button.
    virtual void StartDownloadCheck(::StateGraph::Chapter chapter, const std::string& nodeCutText,
                                    const std::string& nextNode) = 0;
};

} // namespace Views
