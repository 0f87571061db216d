#pragma once
// What the start screen sees of its chapter download widgets and of the confirmation dialog
// they share. The start screen locks continue and new game while any widget IsDownloading()
// and calls OnCachePurged() on every widget after it cleared the download cache.
#include "engine/core/Event.h"

namespace Shell
{

class IChapterDownloadWidget
{
public:
    virtual ~IChapterDownloadWidget() = default;
    virtual bool IsDownloading() const = 0;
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
