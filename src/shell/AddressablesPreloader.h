#pragma once
// The start screen's widget for one chapter: shows how much of the chapter's content group is
// still to download ("N Mb"), asks for confirmation, downloads the group with a progress bar
// and a percentage, checks afterwards that nothing is missing (a retry caption when something
// is), and returns to its start view when the download cache is cleared.
//
// Everything runs on the main thread: the asset system's completions and the progress routine
// come from the frame loop.
#include "engine/assets/Operation.h"
#include "engine/core/Handle.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "services/IChapterDownloadWidget.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Shell
{

void RegisterPreloaderComponents(Engine::Core::ComponentRegistry& registry);

class AddressablesPreloader : public Engine::Core::Component, public IChapterDownloadWidget
{
public:
    static constexpr std::string_view DownloadCaption = "STIAHNUŤ";
    static constexpr std::string_view RetryCaption = "CHYBA SŤAHOVANIA - OPAKOVAŤ";
    static constexpr std::string_view SizeSuffix = " Mb";
    static constexpr std::string_view NoProgress = "0 %";
    static constexpr std::string_view FullProgress = "100 %";

    static void Describe(Engine::Core::TypeSchema<AddressablesPreloader>& s);

    void Awake() override;
    void OnDestroy() override;

    bool IsDownloading() const override { return _isDownloading; }
    Engine::Core::Event<bool>& DownloadFinished() override { return _downloadFinished; }
    void OnCachePurged() override;

    // true: the progress view (start elements hidden, button off); false: the start view.
    void SetButtonView(bool isDownloaded);
    // The download button's action: opens the confirmation dialog.
    void ShowModal();
    // Starts the download without asking.
    void DownloadInAdvance();
    // Clears this chapter's cached content (not awaited) and returns to the start view; the
    // size text stays as it was.
    void ClearData();

    // "152 Mb" for 152,400,000 bytes: decimal megabytes, rounded toward zero.
    static std::string FormatSize(std::uint64_t bytes);
    // "45.25 %" for 0.4525.
    static std::string FormatPercent(float fraction);

    // The running (or last) download; kept for the widget's lifetime.
    const std::shared_ptr<Engine::Assets::DownloadOperation>& DownloadOperation() const { return _operation; }
    const std::string& Label() const { return _assetLabelReference; }
    // A size query is in flight: the first one, or the check after a download.
    bool IsAskingSize() const { return !_sizeQueries.empty(); }

private:
    void GetDownloadSize();
    void CheckDownloadedContent();
    void RestartDownload();
    void ModalPopupPanelOnConfirmAction();
    void UnsubscribeConfirmAction();
    Engine::Core::Routine LoadAsync();
    void ShowStartState();
    IModalPopupPanel* Dialog() const;

    std::string _assetLabelReference;
    Engine::Core::Handle<Engine::Ui::Slider> _slider;
    Engine::Core::Handle<Engine::Ui::Button> _downloadButton;
    Engine::Core::Handle<Engine::Ui::Text> _buttonText;
    Engine::Core::Handle<Engine::Ui::Toggle> _downloadedToggle;
    Engine::Core::Handle<Engine::Ui::Text> _progressText;
    Engine::Core::Handle<Engine::Ui::Text> _downloadSizeText;
    Engine::Core::Handle<Engine::Core::Component> _modalPopupPanel;
    // Screen objects named by one of their components (authored content refers to components);
    // the component's object is shown and hidden.
    std::vector<Engine::Core::Handle<Engine::Core::Component>> _startDownloadElements;
    std::vector<Engine::Core::Handle<Engine::Core::Component>> _downloadingElements;
    bool _isDownloading = false;
    Engine::Core::Event<bool> _downloadFinished;

    std::shared_ptr<Engine::Assets::DownloadOperation> _operation;
    // Size queries in flight; their callbacks hold them weakly.
    std::vector<std::shared_ptr<Engine::Assets::SizeOperation>> _sizeQueries;
    Engine::Core::SubscriptionId _clickSubscription = 0;
    Engine::Core::SubscriptionId _confirmSubscription = 0;
    Engine::Core::SubscriptionId _cancelSubscription = 0;
    // The dialog the cancel handler was subscribed on, so it is taken off the same one.
    Engine::Core::Handle<Engine::Core::Component> _subscribedDialog;
};

} // namespace Shell
