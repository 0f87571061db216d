#pragma once
// What the start screen needs of one chapter's download widget, and of the confirmation
// dialog the widgets share: whether a widget is downloading (which locks continue and new
// game), the event raised when a download it started has ended, and being told that the whole
// download cache was cleared. The widget component implements it; the start screen holds
// three of them and never depends on the widget's own header.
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

// A yes/no dialog over the screen. Confirm and cancel (button or backdrop) hide it and
// raise their event; whoever opened it subscribes for the answer and unsubscribes itself.
class IModalPopupPanel
{
public:
    virtual ~IModalPopupPanel() = default;
    virtual void Show() = 0;
    virtual Engine::Core::Event<>& ConfirmAction() = 0;
    virtual Engine::Core::Event<>& CancelAction() = 0;
};

} // namespace Shell
