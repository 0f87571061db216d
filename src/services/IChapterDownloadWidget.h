#pragma once
// What the start screen needs of one chapter's download widget: whether it is downloading
// (which locks continue and new game), the event raised when a download it started has ended,
// and being told that the whole download cache was cleared. The widget component implements
// it; the start screen holds three of them and never depends on the widget's own header.
#include "engine/core/Event.h"

namespace Shell
{

class IChapterDownloadWidget
{
public:
    virtual ~IChapterDownloadWidget() = default;

    // True from the confirmed start of a download until it has been checked complete. A
    // download that ended in an error keeps reporting true until a retry succeeds.
    virtual bool IsDownloading() const = 0;

    // Raised once when a download has ended and been checked; the argument is true when
    // nothing is left to download for the chapter.
    virtual Engine::Core::Event<bool>& DownloadFinished() = 0;

    // The download cache was cleared: back to the initial look and a fresh size query.
    virtual void OnCachePurged() = 0;
};

} // namespace Shell
