/*
 * Takes one chapter's content from size query to checked download. Awake asks how many bytes are
 * missing, and the answer picks the start view or the finished view. A click opens the dialog, its
 * confirm starts LoadAsync, and that routine moves the bar frame by frame. The operation's
 * completion leads to a second size query, whose answer decides between success and a retry.
 * Callbacks that touch the widget reach it through a handle and do nothing once it is gone.
 */
#include "shell/AddressablesPreloader.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/lang/TextTable.h"

#include <algorithm>
#include <cstdio>

namespace Shell
{

using Engine::Core::Log;

void RegisterPreloaderComponents(Engine::Core::ComponentRegistry& registry)
{
    registry.Register<AddressablesPreloader>("AddressablesPreloader");
}

void AddressablesPreloader::Describe(Engine::Core::TypeSchema<AddressablesPreloader>& s)
{
    // The strings are the names the schema exposes, so a member can be renamed as long as its
    // string stays. Runtime state such as _operation and the subscription ids is left out.
    s.Field("_assetLabelReference", &AddressablesPreloader::_assetLabelReference)
        .Field("_slider", &AddressablesPreloader::_slider)
        .Field("_downloadButton", &AddressablesPreloader::_downloadButton)
        .Field("_buttonText", &AddressablesPreloader::_buttonText)
        .Field("_downloadedToggle", &AddressablesPreloader::_downloadedToggle)
        .Field("_progressText", &AddressablesPreloader::_progressText)
        .Field("_downloadSizeText", &AddressablesPreloader::_downloadSizeText)
        .Field("_modalPopupPanel", &AddressablesPreloader::_modalPopupPanel)
        .Field("_startDownloadElements", &AddressablesPreloader::_startDownloadElements)
        .Field("_downloadingElements", &AddressablesPreloader::_downloadingElements)
        .Field("_isDownloading", &AddressablesPreloader::_isDownloading)
        .Operation("ShowModal", &AddressablesPreloader::ShowModal)
        .Operation("DownloadInAdvance", &AddressablesPreloader::DownloadInAdvance)
        .Operation("OnCachePurged", &AddressablesPreloader::OnCachePurged)
        .Operation("ClearData", &AddressablesPreloader::ClearData);
}

std::string AddressablesPreloader::FormatSize(std::uint64_t bytes)
{
    // Integer division drops the remainder: 999,999 bytes read "0 Mb". Whether anything is missing
    // must therefore be decided on the byte count, never on this text.
    return std::to_string(bytes / 1000000u) + std::string(SizeSuffix);
}

std::string AddressablesPreloader::FormatPercent(float fraction)
{
    char text[32];
    // Two decimals are always written, so a fraction of 1 gives "100.00 %", while the finished
    // view uses the fixed FullProgress text.
    std::snprintf(text, sizeof text, "%.2f %%", static_cast<double>(fraction) * 100.0);
    return text;
}

namespace
{
std::string Where(const std::string& label)
{
    return "AddressablesPreloader '" + label + "': ";
}
} // namespace

IModalPopupPanel* AddressablesPreloader::Dialog() const
{
    // The handle is typed as a plain component, so the interface is found by a cast at run time.
    // The result is null both for an empty handle and for a component that is not a dialog;
    // callers must check it.
    return dynamic_cast<IModalPopupPanel*>(_modalPopupPanel.Get());
}

void AddressablesPreloader::Awake()
{
    // The button stays off until the size query has answered, so no download can be requested by
    // click before that.
    if (auto* button = _downloadButton.Get())
        button->SetInteractable(false);
    GetDownloadSize();
    if (auto* button = _downloadButton.Get())
    {
        auto self = HandleTo(this);
        _clickSubscription = button->OnClick.Subscribe(
            [self]
            {
                if (auto* widget = self.Get())
                    widget->ShowModal();
            });
    }
    if (auto* dialog = Dialog())
    {
        auto self = HandleTo(this);
        _subscribedDialog = _modalPopupPanel;
        // Cancelling withdraws the waiting confirm handler. If it stayed on a shared dialog, the
        // next confirm, meant for another chapter, would start this download too.
        _cancelSubscription = dialog->CancelAction().Subscribe(
            [self]
            {
                if (auto* widget = self.Get())
                    widget->UnsubscribeConfirmAction();
            });
    }
    else if (_modalPopupPanel)
        Log::Error(Where(_assetLabelReference) + "_modalPopupPanel is not a confirmation dialog");
}

void AddressablesPreloader::OnDestroy()
{
    // The dialog may be shared and outlive this widget: take this widget's handlers off it.
    if (auto* dialog = dynamic_cast<IModalPopupPanel*>(_subscribedDialog.Get()))
    {
        dialog->CancelAction().Unsubscribe(_cancelSubscription);
        // The id is 0 unless a confirmation is still pending at this point.
        dialog->ConfirmAction().Unsubscribe(_confirmSubscription);
    }
    if (auto* button = _downloadButton.Get())
        button->OnClick.Unsubscribe(_clickSubscription);
}

// Resets the button caption and asks for the missing bytes; the views change later, in the
// completion callback. Awake and OnCachePurged both come through here.
void AddressablesPreloader::GetDownloadSize()
{
    if (auto* text = _buttonText.Get())
        text->SetText(Engine::Lang::Translate(World(), DownloadCaption));
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    if (!assets)
    {
        Log::Error(Where(_assetLabelReference) + "no asset system; the chapter's size cannot be asked");
        return;
    }
    auto query = assets->GetDownloadSize(_assetLabelReference);
    auto self = HandleTo(this);
    // Weak: the operation keeps its callbacks, and a strong reference in one would keep the
    // operation alive forever.
    std::weak_ptr<Engine::Assets::SizeOperation> weakQuery = query;
    // This list holds the strong reference while the callback has only a weak one. It is filled
    // before the callback is attached, so even an immediate completion finds its entry to erase.
    _sizeQueries.push_back(query);
    query->OnCompleted(
        [self, weakQuery](Engine::Assets::Operation& operation)
        {
            auto* widget = self.Get();
            auto size = weakQuery.lock();
            if (!widget || !size)
                return;
            // The local pointer still owns the operation, so removing the list entry does not
            // destroy it in the middle of its own callback.
            std::erase(widget->_sizeQueries, size);
            if (auto* system = widget->World().FindService<Engine::Assets::AssetSystem>())
                system->ReleaseOperation(size);
            if (!operation.Succeeded())
            {
                // Without an answer the widget cannot tell what is cached; it stays as it is and
                // the player can try the download.
                Log::Error(Where(widget->_assetLabelReference) +
                           "download size unknown: " + operation.Error());
                if (auto* button = widget->_downloadButton.Get())
                    button->SetInteractable(true);
                return;
            }
            std::uint64_t bytes = size->Bytes();
            // With zero bytes missing, SetButtonView(true) below switches the button off again.
            if (auto* button = widget->_downloadButton.Get())
                button->SetInteractable(true);
            if (auto* text = widget->_downloadSizeText.Get())
                text->SetText(FormatSize(bytes));
            // The exact count is tested: 400,000 missing bytes show as "0 Mb" but still lead to
            // the start view.
            if (bytes != 0)
            {
                widget->ShowStartState();
            }
            else
            {
                // A fully cached chapter reuses the progress view, with the bar full and the
                // toggle on, as if a download had just ended.
                widget->SetButtonView(true);
                if (auto* slider = widget->_slider.Get())
                    slider->SetValue(1.0f);
                if (auto* text = widget->_progressText.Get())
                    text->SetText(std::string(FullProgress));
                if (auto* toggle = widget->_downloadedToggle.Get())
                    toggle->SetIsOn(true);
            }
        });
}

// Puts bar, percentage and toggle back to nothing downloaded and enables the button through
// SetButtonView. The caption and the size text are left alone.
void AddressablesPreloader::ShowStartState()
{
    SetButtonView(false);
    if (auto* slider = _slider.Get())
        slider->SetValue(0.0f);
    if (auto* text = _progressText.Get())
        text->SetText(std::string(NoProgress));
    if (auto* toggle = _downloadedToggle.Get())
        toggle->SetIsOn(false);
}

// The two element lists are switched in opposition. The button follows the start view, so a caller
// that wants another button state must set it after this call.
void AddressablesPreloader::SetButtonView(bool isDownloaded)
{
    for (auto& element : _startDownloadElements)
        if (auto* component = element.Get())
            component->Object().SetActive(!isDownloaded);
    for (auto& element : _downloadingElements)
        if (auto* component = element.Get())
            component->Object().SetActive(isDownloaded);
    if (auto* button = _downloadButton.Get())
        button->SetInteractable(!isDownloaded);
}

void AddressablesPreloader::ShowModal()
{
    auto* dialog = Dialog();
    if (!dialog)
    {
        Log::Error(Where(_assetLabelReference) +
                   "no confirmation dialog is set; the download cannot be confirmed");
        return;
    }
    dialog->Show();
    // One confirm handler at a time: a second press while the dialog is open must not start
    // two downloads on one confirm.
    dialog->ConfirmAction().Unsubscribe(_confirmSubscription);
    auto self = HandleTo(this);
    // The id is kept so that a cancel, a repeated press or the widget's destruction can withdraw
    // this handler.
    _confirmSubscription = dialog->ConfirmAction().Subscribe(
        [self]
        {
            if (auto* widget = self.Get())
                widget->ModalPopupPanelOnConfirmAction();
        });
}

void AddressablesPreloader::ModalPopupPanelOnConfirmAction()
{
    DownloadInAdvance();
    // The handler serves one confirmation. Left in place, it would react again when another user
    // of the dialog gets a confirm.
    UnsubscribeConfirmAction();
}

void AddressablesPreloader::UnsubscribeConfirmAction()
{
    if (auto* dialog = Dialog())
        dialog->ConfirmAction().Unsubscribe(_confirmSubscription);
    _confirmSubscription = 0;
}

void AddressablesPreloader::DownloadInAdvance()
{
    SetButtonView(true);
    if (auto* button = _downloadButton.Get())
        button->SetInteractable(false);
    // A retry replaces the earlier progress routine. Two of them running together would write
    // different fractions to the same bar.
    StopRoutine("LoadAsync");
    StartRoutine("LoadAsync", LoadAsync());
}

// Starts the operation and then polls it once per frame for the bar and the text. The outcome is
// not judged here but in CheckDownloadedContent, reached through the completion callback.
Engine::Core::Routine AddressablesPreloader::LoadAsync()
{
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    if (!assets)
    {
        Log::Error(Where(_assetLabelReference) + "no asset system; the chapter cannot be downloaded");
        co_return;
    }
    _isDownloading = true;
    _operation = assets->DownloadDependencies(_assetLabelReference);
    _operation->Destroyed.Subscribe([] { Log::Info(" destroyed"); });
    auto self = HandleTo(this);
    // Weak, because the operation keeps this callback and a strong copy would make it own itself.
    std::weak_ptr<Engine::Assets::DownloadOperation> started = _operation;
    _operation->OnCompleted(
        [self, started](Engine::Assets::Operation&)
        {
            auto* widget = self.Get();
            // Only the widget's current download is checked; a stale one finishing late is not.
            if (widget && widget->_operation == started.lock())
                widget->CheckDownloadedContent();
        });
    // The routine follows its own copy, so it keeps reading the operation it started even when
    // _operation is replaced.
    auto operation = _operation;
    // No real tenth equals -1, so the first pass logs even at 0 %. A fraction of 0.4525 gives
    // tenth 4 and logs "40 %"; the next line comes at 0.5.
    int loggedTenths = -1;
    for (;;)
    {
        if (operation->IsDone() && operation->Status() == Engine::Assets::OperationStatus::Cancelled)
        {
            if (auto* button = _downloadButton.Get())
                button->SetInteractable(false);
            co_return;
        }
        float fraction = operation->GetDownloadStatus().Percent();
        if (auto* slider = _slider.Get())
            slider->SetValue(fraction);
        if (auto* text = _progressText.Get())
            text->SetText(FormatPercent(fraction));
        // The trace shows the download moving, one line per tenth.
        if (int tenths = static_cast<int>(fraction * 10.0f); tenths != loggedTenths)
        {
            loggedTenths = tenths;
            Log::Debug("download " + _assetLabelReference + " " + std::to_string(tenths * 10) + " %");
        }
        co_await Engine::Core::NextFrame();
    }
}

// Judges a finished download by asking for the missing bytes again, not by the operation's own
// success. A failed download also ends here and gets its retry when bytes are still missing.
void AddressablesPreloader::CheckDownloadedContent()
{
    auto* assets = World().FindService<Engine::Assets::AssetSystem>();
    if (!assets)
        return;
    // A cancelled download is not a failed one: it ends the progress and leaves the button off
    // without offering a retry.
    if (_operation && _operation->Status() == Engine::Assets::OperationStatus::Cancelled)
        return;
    auto query = assets->GetDownloadSize(_assetLabelReference);
    Log::Info("Checking size");
    auto self = HandleTo(this);
    std::weak_ptr<Engine::Assets::SizeOperation> weakQuery = query;
    _sizeQueries.push_back(query);
    query->OnCompleted(
        [self, weakQuery](Engine::Assets::Operation& operation)
        {
            auto* widget = self.Get();
            auto size = weakQuery.lock();
            if (!widget || !size)
                return;
            // A check that could not be answered counts as missing bytes: the player can retry.
            if (!operation.Succeeded() || size->Bytes() != 0)
            {
                Log::Info("Some errors");
                // The retry view is ready before listeners hear of the failure. _isDownloading
                // stays true, so the widget still counts as busy.
                widget->RestartDownload();
                widget->_downloadFinished.Raise(false);
            }
            else
            {
                if (auto* toggle = widget->_downloadedToggle.Get())
                    toggle->SetIsOn(true);
                // Cleared before the event, so a listener that reads IsDownloading in its handler
                // already gets false.
                widget->_isDownloading = false;
                widget->_downloadFinished.Raise(true);
            }
            std::erase(widget->_sizeQueries, size);
            if (auto* system = widget->World().FindService<Engine::Assets::AssetSystem>())
                system->ReleaseOperation(size);
        });
}

// Returns to the start elements with the retry caption. A retry takes the same way as a first
// download, through the dialog, and the caption stays until GetDownloadSize writes the normal one.
void AddressablesPreloader::RestartDownload()
{
    SetButtonView(false);
    if (auto* text = _buttonText.Get())
        text->SetText(Engine::Lang::Translate(World(), RetryCaption));
    if (auto* button = _downloadButton.Get())
        button->SetInteractable(true);
}

void AddressablesPreloader::OnCachePurged()
{
    if (auto* button = _downloadButton.Get())
        button->SetInteractable(true);
    // The reset comes before the query, so the answer is applied on top of the start view and not
    // wiped by it.
    ShowStartState();
    GetDownloadSize();
}

void AddressablesPreloader::ClearData()
{
    // Only this chapter's label is cleared. Unlike OnCachePurged, no size query follows, so the
    // caption is not rewritten either.
    if (auto* assets = World().FindService<Engine::Assets::AssetSystem>())
        assets->ClearDependencyCache(_assetLabelReference);
    if (auto* button = _downloadButton.Get())
        button->SetInteractable(true);
    ShowStartState();
}

} // namespace Shell
