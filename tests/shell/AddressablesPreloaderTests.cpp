// The chapter download widget over a real asset system downloading from the test server on
// 127.0.0.1: its size text, the confirmation, the progress, the check afterwards with its
// retry caption, a cancelled download and the cache purge.
#include "ServedFolder.h"
#include "TestServerProcess.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "shell/AddressablesPreloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Engine::Core::Component;
using Engine::Core::Value;
using Shell::AddressablesPreloader;

// Plays the confirmation dialog without showing anything. Show only counts the requests, and a
// test answers by raising Confirm or Cancel itself, so it can also raise them at moments when no
// answer is expected. It is a Component so that its handle can be put into the widget's dialog
// field.
struct FakeDialog : Component, Shell::IModalPopupPanel
{
    int Shown = 0;
    Engine::Core::Event<> Confirm;
    Engine::Core::Event<> Cancel;
    void Show() override { ++Shown; }
    Engine::Core::Event<>& ConfirmAction() override { return Confirm; }
    Engine::Core::Event<>& CancelAction() override { return Cancel; }
};

// The generator is seeded, so a given size and seed produce the same bytes, and therefore the same
// hash, on every run. The three files use different seeds so that their contents differ.
void WriteBytes(const fs::path& path, std::size_t size, unsigned seed)
{
    fs::create_directories(path.parent_path());
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on disk before the catalog is built from it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets a field by its registered name, so tests can wire up a component the way scene data would.
// An unknown name fails the test, but ASSERT_NE only returns from this helper; the caller goes on
// with the field unset.
void SetField(Component& c, const std::string& name, const Value& value)
{
    const Engine::Core::FieldInfo* field = c.Type()->FindField(name);
    ASSERT_NE(field, nullptr) << name;
    field->Set(c, value);
}

// chapter1: 999,999 bytes in two files; chapter2: 1,500,000 bytes in one file.
struct Server
{
    fs::path Root;
    Engine::Assets::Catalog Cat;
    std::unique_ptr<TestServer::ServerProcess> Process;

    // The order matters: the files have to exist before the catalog is built over them, and the
    // server process is started on the finished folder. Failures here use EXPECT because gtest's
    // ASSERT macros return from the function and cannot be used in a constructor.
    Server()
    {
        // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string
        // handed over through data().
        std::string pattern = (fs::temp_directory_path() / "sp-shell-XXXXXX").string();
        Root = ::mkdtemp(pattern.data());
        // 900,000 + 99,999 = 999,999 bytes, one byte short of a decimal megabyte, so chapter1 sits
        // right at the edge where the size text still reads "0 Mb".
        WriteBytes(Root / "server/chapter1/intro.mp4", 900000, 1);
        WriteBytes(Root / "server/chapter1/map.png", 99999, 2);
        WriteBytes(Root / "server/chapter2/hall.mp4", 1500000, 3);
        auto built = Engine::Assets::BuildCatalog((Root / "server").string());
        EXPECT_TRUE(built.Ok());
        Cat = *built.Value;
        Process = std::make_unique<TestServer::ServerProcess>(SP_TESTSERVER_PATH, (Root / "server").string());
        EXPECT_TRUE(Process->Ok()) << Process->Error();
    }
    ~Server()
    {
        // The process goes first because it serves files out of the folder removed below. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        Process.reset();
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
};

// Each test calls StartAssets, then MakeWidget, then steps the world until the widget reaches the
// state under test. Members are destroyed in reverse order of declaration, so the asset system
// goes before the world it was built on, and the server with its folder goes last.
class Preloader : public ::testing::Test
{
protected:
    // The registry is a single instance shared by the whole process, so the component types are
    // registered once for the suite instead of before every test.
    static void SetUpTestSuite()
    {
        auto& registry = Engine::Core::ComponentRegistry::Instance();
        Engine::Ui::RegisterUiComponents(registry);
        Shell::RegisterPreloaderComponents(registry);
        registry.Register<FakeDialog>("FakeDialog");
    }

    // Call this before MakeWidget, since it creates the asset system and publishes it as a world
    // service. The faults text goes into the base URL and selects how the server misbehaves, while
    // the attempts limit how often the client tries by itself: with 1, a cut transfer stays cut.
    void StartAssets(const std::string& faults = "none", int attempts = 4)
    {
        Engine::Assets::AssetSystemOptions o;
        o.CacheRoot = (Remote.Root / "cache").string();
        o.BaseUrl = Remote.Process->BaseUrl("t" + std::to_string(++_tag), faults);
        // Delays of 10 to 50 milliseconds let the client's own retries happen without stretching
        // the test.
        o.Download.RetryDelaySeconds = 0.01;
        o.Download.MaxRetryDelaySeconds = 0.05;
        o.Download.MaxAttempts = attempts;
        o.Download.LowSpeedTimeSeconds = 2;
        o.Download.LowSpeedLimitBytes = 1000;
        Assets = std::make_unique<Engine::Assets::AssetSystem>(World, Remote.Cat, o);
        // The world is given a plain pointer; the fixture's unique_ptr remains the owner.
        World.SetService<Engine::Assets::AssetSystem>(Assets.get());
    }

    // A widget for `label` with its bar, button, caption, check mark, texts, a start element
    // and a progress element, sharing the one dialog.
    AddressablesPreloader& MakeWidget(const std::string& label)
    {
        // The batch lives until the function returns, so every field below is assigned before it
        // ends. Components are added first and wired afterwards, which works only while the batch
        // is open.
        Engine::Core::Scene::AwakeBatch batch(Scene);
        auto& root = Scene.CreateObject(label);
        Bar = &Scene.CreateObject("Bar").AddComponent<Engine::Ui::Slider>();
        Button = &Scene.CreateObject("Button").AddComponent<Engine::Ui::Button>();
        Caption = &Scene.CreateObject("Caption").AddComponent<Engine::Ui::Text>();
        Check = &Scene.CreateObject("Check").AddComponent<Engine::Ui::Toggle>();
        Progress = &Scene.CreateObject("Progress").AddComponent<Engine::Ui::Text>();
        Size = &Scene.CreateObject("Size").AddComponent<Engine::Ui::Text>();
        StartView = &Scene.CreateObject("StartView");
        ProgressView = &Scene.CreateObject("ProgressView");
        auto& startMark = StartView->AddComponent<Engine::Ui::Image>();
        auto& progressMark = ProgressView->AddComponent<Engine::Ui::Image>();
        // The dialog is created once and reused if a test makes another widget, whereas the other
        // pointers are overwritten and refer to the newest widget's parts.
        if (!Dialog)
            Dialog = &Scene.CreateObject("Dialog").AddComponent<FakeDialog>();
        auto& w = root.AddComponent<AddressablesPreloader>();
        SetField(w, "_assetLabelReference", Value(label));
        SetField(w, "_slider", Value(Bar->SelfHandle()));
        SetField(w, "_downloadButton", Value(Button->SelfHandle()));
        SetField(w, "_buttonText", Value(Caption->SelfHandle()));
        SetField(w, "_downloadedToggle", Value(Check->SelfHandle()));
        SetField(w, "_progressText", Value(Progress->SelfHandle()));
        SetField(w, "_downloadSizeText", Value(Size->SelfHandle()));
        SetField(w, "_modalPopupPanel", Value(Dialog->SelfHandle()));
        // The widget is given Image components, one for each view, but the tests look at the
        // active state of the objects that carry them, StartView and ProgressView.
        SetField(w, "_startDownloadElements", Value(Engine::Core::ValueList{Value(startMark.SelfHandle())}));
        SetField(w, "_downloadingElements", Value(Engine::Core::ValueList{Value(progressMark.SelfHandle())}));
        return w;
    }

    // Steps frames until the condition holds; the downloads run on other threads, so a
    // generous real-time bound keeps a broken build from hanging.
    bool StepUntil(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The condition is tested before the first step, so one that already holds costs no frame.
        // On success no further frame runs, which lets the caller compare values that belong to
        // the same frame.
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            World.Step();
            // Each step advances game time by 1/30 second however little real time has passed. The
            // short sleep gives the download threads real time to make progress between frames.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
    // Waits first for the transfer to end and then for the verdict of the check that follows it.
    // It returns true for a complete download and for a failed one, so the caller still has to
    // assert which it was. The log keeps its lines for the whole test: after one failure "Some
    // errors" stays there, so a second call could return before the new check has finished.
    bool Settled(AddressablesPreloader& w)
    {
        return StepUntil([&] { return w.DownloadOperation() && w.DownloadOperation()->IsDone(); }) &&
               StepUntil(
                   [&] {
                       return Log.Contains("Checking size") && (Check->IsOn() || Log.Contains("Some errors"));
                   });
    }

    Server Remote;
    Engine::Core::World World{Engine::Core::ClockMode::FixedStep, 1.0f / 30.0f};
    Engine::Core::Scene& Scene = World.CreateScene("Start");
    std::unique_ptr<Engine::Assets::AssetSystem> Assets;
    Engine::Core::ScopedLogCapture Log;
    Engine::Ui::Slider* Bar = nullptr;
    Engine::Ui::Button* Button = nullptr;
    Engine::Ui::Text* Caption = nullptr;
    Engine::Ui::Toggle* Check = nullptr;
    Engine::Ui::Text* Progress = nullptr;
    Engine::Ui::Text* Size = nullptr;
    Engine::Core::GameObject* StartView = nullptr;
    Engine::Core::GameObject* ProgressView = nullptr;
    FakeDialog* Dialog = nullptr;

private:
    int _tag = 0;
};

// Sizes are cut down to whole megabytes of 1,000,000 bytes, not rounded: 999,999 gives 0 and
// 152,400,000 gives 152. The last case is 2 to the power of 36, which does not fit in 32 bits and
// so catches a size narrowed on the way.
TEST(PreloaderTexts, SizesAreWholeDecimalMegabytesAndPercentsHaveTwoDecimals)
{
    struct Case
    {
        std::uint64_t Bytes;
        const char* Text;
    } cases[] = {{0, "0 Mb"},
                 {999999, "0 Mb"},
                 {1000000, "1 Mb"},
                 {152400000, "152 Mb"},
                 {68719476736ull, "68719 Mb"}};
    for (const Case& c : cases)
        EXPECT_EQ(AddressablesPreloader::FormatSize(c.Bytes), c.Text) << c.Bytes;
    EXPECT_EQ(AddressablesPreloader::FormatPercent(0.0f), "0.00 %");
    EXPECT_EQ(AddressablesPreloader::FormatPercent(0.4525f), "45.25 %");
    EXPECT_EQ(AddressablesPreloader::FormatPercent(1.0f), "100.00 %");
}

TEST_F(Preloader, AChapterUnderAMegabyteShowsZeroMbAndStaysDownloadable)
{
    StartAssets();
    auto& w = MakeWidget("chapter1");
    // No frame has run yet, so this sees the state the widget has right after waking, before any
    // size query can be answered.
    EXPECT_FALSE(Button->Interactable()) << "not before the size is known";
    ASSERT_TRUE(StepUntil([&] { return Button->Interactable(); }));
    EXPECT_EQ(Size->String(), "0 Mb");
    EXPECT_EQ(Caption->String(), "STIAHNUŤ");
    // The idle text is a plain "0 %", unlike the "0.00 %" that FormatPercent gives once a download
    // reports progress.
    EXPECT_EQ(Progress->String(), "0 %");
    EXPECT_FALSE(Check->IsOn());
    EXPECT_TRUE(StartView->ActiveSelf());
    EXPECT_FALSE(ProgressView->ActiveSelf());
    EXPECT_FALSE(w.IsDownloading());
}

// Covers who may answer the dialog. A cancel has to drop the pending confirm, repeated presses
// must not queue several downloads, and a confirm counts once. The slowed server leaves frames in
// which the bar stands strictly between empty and full.
TEST_F(Preloader, CancelThenConfirmStartsOneDownloadThatChecksOutComplete)
{
    StartAssets("slow=400000");
    auto& w = MakeWidget("chapter2");
    ASSERT_TRUE(StepUntil([&] { return Button->Interactable(); }));
    EXPECT_EQ(Size->String(), "1 Mb");

    Button->Click();
    EXPECT_EQ(Dialog->Shown, 1);
    Dialog->Cancel.Raise();
    Dialog->Confirm.Raise(); // a confirm after the cancel belongs to nobody
    EXPECT_EQ(w.DownloadOperation(), nullptr);

    Button->Click();
    Button->Click(); // pressed twice while the dialog is open
    // One press before the cancel and two after it make three. Every press shows the dialog again,
    // yet the single confirm below still starts just one download.
    EXPECT_EQ(Dialog->Shown, 3);
    Dialog->Confirm.Raise();
    // Kept so that the operation after the second confirm can be compared with it: the same
    // pointer means that no new download was started.
    auto first = w.DownloadOperation();
    ASSERT_NE(first, nullptr);
    Dialog->Confirm.Raise(); // unsubscribed after the first confirm
    EXPECT_EQ(w.DownloadOperation(), first);
    EXPECT_TRUE(w.IsDownloading());
    EXPECT_FALSE(Button->Interactable());
    EXPECT_TRUE(ProgressView->ActiveSelf());
    EXPECT_FALSE(StartView->ActiveSelf());

    // The bar moves while the bytes arrive, and the text follows it.
    ASSERT_TRUE(StepUntil([&] { return Bar->Value() > 0.0f && Bar->Value() < 1.0f; }));
    // No frame runs between the wait above and this line, so the text must have been formatted
    // from exactly the value the bar has now.
    EXPECT_EQ(Progress->String(), AddressablesPreloader::FormatPercent(Bar->Value()));
    EXPECT_FALSE(Check->IsOn()) << "not before the check afterwards";

    ASSERT_TRUE(Settled(w));
    EXPECT_TRUE(Check->IsOn());
    EXPECT_FALSE(w.IsDownloading());
    EXPECT_FALSE(Log.Contains("Some errors"));
    EXPECT_EQ(Progress->String(), "100.00 %");
    EXPECT_FLOAT_EQ(Bar->Value(), 1.0f);
}

// The chapter is downloaded straight through the asset system, so the widget meets a full cache
// the first time it asks for the size. Nothing is left to fetch, hence "0 Mb"; the check mark is
// what tells this apart from a small chapter that is still missing.
TEST_F(Preloader, AFullyCachedChapterShowsItselfDoneAndNeverAsks)
{
    StartAssets();
    {
        auto download = Assets->DownloadDependencies("chapter2");
        ASSERT_TRUE(StepUntil([&] { return download->IsDone(); }));
        ASSERT_TRUE(download->Succeeded()) << download->Error();
    }
    auto& w = MakeWidget("chapter2");
    ASSERT_TRUE(StepUntil([&] { return Check->IsOn(); }));
    // A chapter found complete at the start shows "100 %", while one that finishes downloading
    // ends on the formatted "100.00 %".
    EXPECT_EQ(Progress->String(), "100 %");
    EXPECT_FLOAT_EQ(Bar->Value(), 1.0f);
    EXPECT_EQ(Size->String(), "0 Mb");
    EXPECT_FALSE(Button->Interactable());
    EXPECT_FALSE(StartView->ActiveSelf());
    EXPECT_TRUE(ProgressView->ActiveSelf());
    // The button is not interactable here, so the click must not reach the dialog.
    Button->Click();
    EXPECT_EQ(Dialog->Shown, 0);
    EXPECT_FALSE(w.IsDownloading());

    // The start screen clears the cache: back to the start view with the new size.
    auto clear = Assets->ClearCache();
    ASSERT_TRUE(StepUntil([&] { return clear->IsDone(); }));
    // Called only once the clearing is done, because the widget then asks for the size again. The
    // view resets at once, with no frame in between, but the new size text arrives some frames
    // later and is waited for.
    w.OnCachePurged();
    EXPECT_TRUE(StartView->ActiveSelf());
    EXPECT_FALSE(Check->IsOn());
    EXPECT_EQ(Progress->String(), "0 %");
    ASSERT_TRUE(StepUntil([&] { return Size->String() == "1 Mb"; }));
    EXPECT_TRUE(Button->Interactable());
    EXPECT_EQ(Caption->String(), "STIAHNUŤ");
}

TEST_F(Preloader, ADownloadCutMidwayShowsTheRetryCaptionAndCompletesOnRetry)
{
    // The first request for the big file is cut after 300 kB and the client does not retry
    // by itself, so the check afterwards finds bytes missing.
    StartAssets("drop=300000@1", 1);
    auto& w = MakeWidget("chapter2");
    ASSERT_TRUE(StepUntil([&] { return Button->Interactable(); }));
    // Starts the download directly, without the dialog and its confirm.
    w.DownloadInAdvance();
    ASSERT_TRUE(Settled(w));
    EXPECT_TRUE(Log.Contains("Checking size"));
    EXPECT_TRUE(Log.Contains("Some errors"));
    EXPECT_EQ(Caption->String(), "CHYBA SŤAHOVANIA - OPAKOVAŤ");
    EXPECT_TRUE(Button->Interactable());
    EXPECT_TRUE(StartView->ActiveSelf());
    EXPECT_FALSE(Check->IsOn());
    EXPECT_TRUE(w.IsDownloading()) << "the start screen stays locked until a download checks out";

    Button->Click();
    Dialog->Confirm.Raise();
    // Waits for the check mark itself and not through Settled, because the error line of the first
    // attempt is still in the log and would satisfy Settled too early. The server cuts only the
    // first request, so this attempt runs through.
    ASSERT_TRUE(StepUntil([&] { return Check->IsOn(); }));
    EXPECT_FALSE(w.IsDownloading());
    EXPECT_EQ(Log.Count("Some errors"), 1u);
}

TEST_F(Preloader, ACancelledDownloadEndsTheProgressAndLeavesTheButtonOff)
{
    StartAssets("slow=100000");
    auto& w = MakeWidget("chapter2");
    ASSERT_TRUE(StepUntil([&] { return Button->Interactable(); }));
    w.DownloadInAdvance();
    // The cancel has to hit a transfer that is under way, so the test waits for the first visible
    // progress.
    ASSERT_TRUE(StepUntil([&] { return Bar->Value() > 0.0f; }));
    Assets->CancelDownload(w.DownloadOperation());
    ASSERT_TRUE(StepUntil([&] { return w.DownloadOperation()->IsDone(); }));
    // The operation is done, but the widget's routine notices that only when it runs again, so it
    // gets a few frames to end.
    World.StepFrames(3);
    EXPECT_FALSE(w.IsRoutineRunning("LoadAsync"));
    EXPECT_FALSE(Button->Interactable());
    EXPECT_FALSE(Log.Contains("Some errors")) << "a cancel offers no retry";
    float ended = Bar->Value();
    World.StepFrames(3);
    EXPECT_FLOAT_EQ(Bar->Value(), ended) << "the bar stops with the routine";
}

TEST_F(Preloader, ClearDataReturnsToTheStartViewAndDeletesTheChapter)
{
    StartAssets();
    auto& w = MakeWidget("chapter1");
    ASSERT_TRUE(StepUntil([&] { return Button->Interactable(); }));
    w.DownloadInAdvance();
    ASSERT_TRUE(Settled(w));
    ASSERT_TRUE(Check->IsOn());
    // The view returns to its start state within this call; the assertions that follow run without
    // stepping a frame.
    w.ClearData();
    EXPECT_TRUE(Button->Interactable());
    EXPECT_TRUE(StartView->ActiveSelf());
    EXPECT_FALSE(Check->IsOn());
    EXPECT_EQ(Progress->String(), "0 %");
    // The clearing is not awaited; it ends within a few frames.
    std::shared_ptr<Engine::Assets::SizeOperation> size;
    EXPECT_TRUE(StepUntil(
        [&]
        {
            // A query that ran before the files were deleted reports fewer bytes than the whole
            // chapter. Each finished query with another result is therefore replaced by a new one,
            // until one reports all 999,999 bytes as missing.
            if (size && size->IsDone() && size->Bytes() == 999999u)
                return true;
            if (!size || size->IsDone())
                size = Assets->GetDownloadSize("chapter1");
            return false;
        }));
    EXPECT_FALSE(Check->IsOn());
    EXPECT_EQ(Size->String(), "0 Mb") << "the size text is not refreshed";
}

} // namespace

namespace
{

// The command goes through the shell, which is what makes the redirections in the callers work.
// The result is the exit code, or -1 if the command did not exit normally or could not be started.
int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    // std::system returns a wait status and not the exit code itself: on Linux an exit with 2
    // arrives as 512, and WEXITSTATUS turns it back into 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the whole path: the content is published by the command line tool, served by nginx, and
// downloaded by one widget per chapter into an empty cache.
TEST(PublishedStory, EveryChapterDownloadsFromNginxWithItsProgress)
{
    if (!fs::exists("/usr/sbin/nginx"))
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap)";
    Server content; // only its folder; the fault server is not used here
    const fs::path published = content.Root / "published";
    ASSERT_EQ(RunCommand(std::string(SP_STORYCTL_PATH) + " publish " + (content.Root / "server").string() +
                         " " + published.string() + " > /dev/null"),
              0);
    // Relative, content-addressed files; the chapters keep their labels.
    auto catalog = Engine::Assets::LoadCatalogFile((published / "catalog.json").string());
    ASSERT_TRUE(catalog.Ok());
    for (const auto& entry : catalog.Value->Entries())
    {
        // A file lies under the first two characters of its hash: one whose hash begins with "ab"
        // is found in objects/ab/ under its full hash.
        EXPECT_EQ(entry.File, "objects/" + entry.Sha256.substr(0, 2) + "/" + entry.Sha256);
        EXPECT_EQ(fs::file_size(published / entry.File), entry.Size);
    }
    EXPECT_EQ(catalog.Value->Labels(), (std::vector<std::string>{"chapter1", "chapter2"}));
    // Publishing into the content itself would hash the copy into the next catalog.
    EXPECT_EQ(RunCommand(std::string(SP_STORYCTL_PATH) + " publish " + (content.Root / "server").string() +
                         " " + (content.Root / "server/out").string() + " 2> /dev/null"),
              2);

    Engine::Core::ScopedLogCapture log;
    TestServer::ServedFolder nginx(SP_SERVE_CONTENT_PATH, published);
    ASSERT_FALSE(nginx.Url().empty()) << "serve-content did not start";
    // rfind with position 0 can match only at the start, so this is a prefix test. The port after
    // the colon is left open.
    ASSERT_EQ(nginx.Url().rfind("http://127.0.0.1:", 0), 0u) << nginx.Url();

    Engine::Core::World world{Engine::Core::ClockMode::FixedStep, 1.0f / 30.0f};
    auto& registry = Engine::Core::ComponentRegistry::Instance();
    Engine::Ui::RegisterUiComponents(registry);
    Shell::RegisterPreloaderComponents(registry);
    Engine::Assets::AssetSystemOptions o;
    o.CacheRoot = (content.Root / "player-cache").string();
    o.BaseUrl = nginx.Url();
    Engine::Assets::AssetSystem assets(world, *catalog.Value, o);
    world.SetService<Engine::Assets::AssetSystem>(&assets);
    auto& scene = world.CreateScene("Start");

    // The pointers refer to components owned by the scene, so copying a Widget into the vector is
    // fine. Trace collects the successive progress texts.
    struct Widget
    {
        AddressablesPreloader* Preloader;
        Engine::Ui::Slider* Bar;
        Engine::Ui::Toggle* Check;
        Engine::Ui::Text* Progress;
        std::vector<std::string> Trace;
    };
    std::vector<Widget> widgets;
    {
        Engine::Core::Scene::AwakeBatch batch(scene);
        for (const std::string& label : catalog.Value->Labels())
        {
            auto& object = scene.CreateObject(label);
            Widget w{};
            w.Bar = &object.AddComponent<Engine::Ui::Slider>();
            w.Check = &object.AddComponent<Engine::Ui::Toggle>();
            w.Progress = &object.AddComponent<Engine::Ui::Text>();
            w.Preloader = &object.AddComponent<AddressablesPreloader>();
            // Only the label, bar, check mark and progress text are wired. Button, dialog and size
            // text stay unset, so the widget also has to manage without them.
            SetField(*w.Preloader, "_assetLabelReference", Value(label));
            SetField(*w.Preloader, "_slider", Value(w.Bar->SelfHandle()));
            SetField(*w.Preloader, "_downloadedToggle", Value(w.Check->SelfHandle()));
            SetField(*w.Preloader, "_progressText", Value(w.Progress->SelfHandle()));
            widgets.push_back(w);
        }
    }
    world.StepFrames(2);
    for (auto& w : widgets)
        w.Preloader->DownloadInAdvance();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto done = [&]
    {
        // Both conditions must hold for every widget, as the check mark alone does not say that
        // the widget has left its downloading state.
        for (auto& w : widgets)
            if (!w.Check->IsOn() || w.Preloader->IsDownloading())
                return false;
        return true;
    };
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        world.Step();
        // The text is recorded after each step and only when it changed. The step that completes
        // the last chapter is recorded before the loop tests done() again, so the last entry is
        // the final text.
        for (auto& w : widgets)
            if (w.Trace.empty() || w.Trace.back() != w.Progress->String())
                w.Trace.push_back(w.Progress->String());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The loop also ends at the deadline, so done() is asked once more to tell success from a
    // timeout.
    ASSERT_TRUE(done());
    for (auto& w : widgets)
    {
        EXPECT_TRUE(log.Contains("download " + w.Preloader->Label() + " 100 %"))
            << "the trace shows the progress";
        EXPECT_EQ(w.Trace.back(), "100.00 %") << w.Preloader->Label();
        EXPECT_FLOAT_EQ(w.Bar->Value(), 1.0f);
        auto left = assets.GetDownloadSize(w.Preloader->Label());
        world.Step();
        EXPECT_EQ(left->Bytes(), 0u);
    }
    // Every published file is in the cache, verified.
    for (const auto& entry : catalog.Value->Entries())
        EXPECT_TRUE(
            fs::exists(content.Root / "player-cache/objects" / entry.Sha256.substr(0, 2) / entry.Sha256))
            << entry.Reference;
}

} // namespace
