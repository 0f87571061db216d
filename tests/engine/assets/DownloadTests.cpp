/*
 * Runs downloads against a real local server process that can be told to misbehave, and checks
 * what ends up in the cache. A fixture writes the server's files, builds a catalog of them and
 * supplies options with short delays; a test then starts an operation and steps the world until it
 * is done, since the work happens on other threads. Whatever the faults, the cache may hold only
 * files whose digest matches their name and the catalog. The remaining tests cover cancelling and
 * clearing, requests that cannot work, loading without a prior download, and finding libcurl at
 * run time.
 */
#include "AssetTestSupport.h"

#include "TestServerProcess.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/assets/CurlLibrary.h"
#include "engine/assets/Sha256.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using namespace Engine::Assets;
using AssetTests::StepUntil;
using AssetTests::TempDir;
using Engine::Core::LogLevel;
using Engine::Core::ScopedLogCapture;
using Engine::Core::World;

// The tests wait for more than 50000 or 20000 bytes of this file before they interrupt it, and the
// faults use numbers up to 200000, so it has to stay well above those.
constexpr std::size_t BigSize = 400000;

// A server folder with one label of three files, a catalog of it, and a cache folder.
struct Remote
{
    // Declared first because the server's initializer uses it. Members are destroyed in reverse
    // order, so the server object is gone before its folder is deleted.
    TempDir Dir;
    Catalog Cat;
    TestServer::ServerProcess Server{SP_TESTSERVER_PATH, Dir / "server"};

    Remote()
    {
        AssetTests::WriteFile(Dir.Path() / "server/chapter1/big.mp4", AssetTests::RandomBytes(BigSize, 11));
        AssetTests::WriteFile(Dir.Path() / "server/chapter1/small.png", AssetTests::RandomBytes(3000, 12));
        AssetTests::WriteFile(Dir.Path() / "server/chapter1/empty.timeline.json", "");
        // Empty on purpose: with nothing on disk to resume from, it takes another path than the
        // other two files, and some expectations below depend on it.
        AssetTests::WriteFile(Dir.Path() / "server/chapter2/other.mp4", AssetTests::RandomBytes(5000, 13));
        CatalogBuildResult r = BuildCatalog(Dir / "server");
        EXPECT_TRUE(r.Ok()) << FormatErrors(r.Errors);
        Cat = *r.Value;
        // A constructor cannot use the ASSERT macros, so a server that did not start is only
        // recorded here, and the test body goes on.
        EXPECT_TRUE(Server.Ok()) << Server.Error();
    }

    AssetSystemOptions Options(const std::string& baseUrl) const
    {
        AssetSystemOptions o;
        o.CacheRoot = Dir / "cache";
        o.BaseUrl = baseUrl;
        o.Download.RetryDelaySeconds = 0.01;
        o.Download.MaxRetryDelaySeconds = 0.05;
        // The fault table expects "gave up after 4 attempts", so this number and those messages
        // change together.
        o.Download.MaxAttempts = 4;
        // A transfer below 1000 bytes a second for one second is given up, so a stalled server
        // costs a test about a second per attempt.
        o.Download.LowSpeedTimeSeconds = 1;
        o.Download.LowSpeedLimitBytes = 1000;
        o.Download.ConnectTimeoutSeconds = 5;
        return o;
    }

    // For chapter1 this is 400000 + 3000 + 0 = 403000 bytes, and for chapter2 it is 5000.
    std::uint64_t LabelBytes(const std::string& label) const
    {
        std::uint64_t total = 0;
        for (const CatalogEntry* e : Cat.EntriesWithLabel(label))
            total += e->Size;
        return total;
    }
};

// The cache's promise: every object is named by its own digest, and is one the catalog lists.
void ExpectCacheHoldsOnlyVerifiedFiles(const ContentCache& cache, const Catalog& catalog)
{
    // Partial files are not looked at here; tests that expect none check PartialFiles themselves.
    for (const auto& file : cache.ObjectFiles())
    {
        auto digest = HashFile(file.string());
        // Leaves only this helper when it fails; the calling test runs on.
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->Sha256, file.filename().string()) << file;
        bool listed = false;
        for (const CatalogEntry& e : catalog.Entries())
            listed = listed || e.Sha256 == digest->Sha256;
        EXPECT_TRUE(listed) << file;
    }
}

std::shared_ptr<DownloadOperation> DownloadAndWait(World& world, AssetSystem& assets,
                                                   const std::string& label)
{
    // Comes back with the operation whether it succeeded, failed or ran out of time, so callers
    // check the status. The bound is 120 seconds, twice the usual, because some cases go through
    // several timeouts.
    auto download = assets.DownloadDependencies(label);
    EXPECT_TRUE(StepUntil(
        world, [&] { return download->IsDone(); }, 120));
    return download;
}

std::uint64_t SizeAndWait(World& world, AssetSystem& assets, const std::string& label)
{
    // The size is worked out as an operation of its own and covers what is still missing from the
    // cache, so 0 means that nothing is left to fetch.
    auto size = assets.GetDownloadSize(label);
    EXPECT_TRUE(StepUntil(world, [&] { return size->IsDone(); }));
    EXPECT_TRUE(size->Succeeded()) << size->Error();
    return size->Bytes();
}

TEST(Downloads, FaultTableEitherVerifiesOrFailsCleanly)
{
    struct Case
    {
        std::string Faults;
        bool Succeeds;
        std::string Error; // part of the failure message
        // The transfer broke off and at least one file must have been continued from the bytes
        // already on disk.
        bool Resumes = false;
        // The bytes on disk could not be continued, and at least one file must have begun again
        // from zero.
        bool Restarts = false;
    };
    // Several faults appear twice. With @1 a later attempt gets past them and the download
    // succeeds; without it they last through all four attempts and it fails. A changed ETag or a
    // server without ranges rules out continuing a partial file, so those rows expect a restart
    // instead of a resume.
    const std::vector<Case> cases = {
        {"none", true, ""},
        {"drop=150000@1", true, "", true},
        {"truncate=200000@1", true, "", true},
        {"stall=100000@1", true, "", true},
        {"length=-1000@1", true, "", true},
        {"length=+1000@1", true, "", true},
        {"flip=5000@1", true, ""},
        {"status=500@2", true, ""},
        {"etag-change,drop=150000@1", true, "", false, true},
        {"no-range,drop=150000@1", true, "", false, true},
        {"range-416,drop=150000@1", true, ""},
        {"flip=5000", false, "checksum mismatch"},
        {"status=404", false, "HTTP 404"},
        {"status=500", false, "gave up after 4 attempts: HTTP 500"},
        // Whole files survive it (their resume asks past the end and gets 416); the empty one cannot.
        {"length=+1000", false, "empty.timeline.json: gave up after 4 attempts"},
        {"drop=150000", false, "gave up after 4 attempts"},
        {"slow=20000000,stall=100", false, "gave up after 4 attempts"},
    };
    Remote remote;
    ASSERT_TRUE(remote.Server.Ok());
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Faults);
        // One server and one folder serve the whole table, so the cache is emptied before the next
        // asset system opens it. Otherwise the files of an earlier row would leave nothing to
        // download.
        std::filesystem::remove_all(remote.Dir.Path() / "cache");
        World world;
        AssetSystem assets(world, remote.Cat,
                           remote.Options(remote.Server.BaseUrl("t" + std::to_string(index++), c.Faults)));
        ScopedLogCapture log;
        auto download = DownloadAndWait(world, assets, "chapter1");
        // The helper only records a timeout, and the checks below make sense only for a finished
        // operation.
        ASSERT_TRUE(download->IsDone());
        // Holds for failed rows too: a flipped byte may cost the download, but it must never get
        // into the cache under the digest of the right content.
        ExpectCacheHoldsOnlyVerifiedFiles(assets.Cache(), remote.Cat);
        if (c.Succeeds)
        {
            EXPECT_EQ(download->Status(), OperationStatus::Succeeded) << download->Error();
            EXPECT_EQ(SizeAndWait(world, assets, "chapter1"), 0u);
            EXPECT_TRUE(assets.Cache().PartialFiles().empty());
            DownloadStatus status = download->GetDownloadStatus();
            EXPECT_EQ(status.DownloadedBytes, remote.LabelBytes("chapter1"));
            // Percent is a fraction, so 1 means complete.
            EXPECT_FLOAT_EQ(status.Percent(), 1.0f);
            if (c.Resumes)
            {
                // At least one, not all: a fault that falls inside the big file leaves the smaller
                // ones untouched.
                EXPECT_GE(download->ResumedFiles(), 1);
            }
            if (c.Restarts)
            {
                EXPECT_GE(download->RestartedFiles(), 1);
            }
        }
        else
        {
            EXPECT_EQ(download->Status(), OperationStatus::Failed);
            EXPECT_NE(download->Error().find(c.Error), std::string::npos) << download->Error();
            EXPECT_TRUE(log.Contains("Download of chapter1 failed: " + download->Error(), LogLevel::Error));
            // Files that arrived whole before the failure may stay, so the count is compared with
            // the label's three and not with zero.
            EXPECT_LT(assets.Cache().ObjectFiles().size(), remote.Cat.EntriesWithLabel("chapter1").size());
            // A failed download may leave partial files for a later try; clearing the label has to
            // remove those as well as finished files.
            auto clear = assets.ClearDependencyCache("chapter1");
            ASSERT_TRUE(StepUntil(world, [&] { return clear->IsDone(); }));
            EXPECT_TRUE(assets.Cache().PartialFiles().empty());
        }
    }
}

TEST(Downloads, SizeDropsToZeroAfterADownloadAndReturnsAfterClearing)
{
    Remote remote;
    World world;
    AssetSystem assets(world, remote.Cat, remote.Options(remote.Server.BaseUrl("size")));
    EXPECT_EQ(SizeAndWait(world, assets, "chapter1"), remote.LabelBytes("chapter1"));
    EXPECT_EQ(SizeAndWait(world, assets, "chapter2"), remote.LabelBytes("chapter2"));
    ASSERT_TRUE(DownloadAndWait(world, assets, "chapter1")->Succeeded());
    EXPECT_EQ(SizeAndWait(world, assets, "chapter1"), 0u);
    EXPECT_EQ(SizeAndWait(world, assets, "chapter2"), remote.LabelBytes("chapter2"));

    // Both labels are in the cache before one is cleared, so the clear has something that it must
    // leave alone.
    ASSERT_TRUE(DownloadAndWait(world, assets, "chapter2")->Succeeded());
    auto clear = assets.ClearDependencyCache("chapter1");
    ASSERT_TRUE(StepUntil(world, [&] { return clear->IsDone(); }));
    EXPECT_EQ(SizeAndWait(world, assets, "chapter1"), remote.LabelBytes("chapter1"));
    EXPECT_EQ(SizeAndWait(world, assets, "chapter2"), 0u) << "another label's files stay";

    auto clearAll = assets.ClearCache();
    ASSERT_TRUE(StepUntil(world, [&] { return clearAll->IsDone(); }));
    EXPECT_EQ(SizeAndWait(world, assets, "chapter2"), remote.LabelBytes("chapter2"));
    EXPECT_TRUE(assets.Cache().ObjectFiles().empty());
}

TEST(Downloads, ACompletePartialAnsweredWith416IsVerifiedNotFailed)
{
    Remote remote;
    World world;
    AssetSystem assets(world, remote.Cat, remote.Options(remote.Server.BaseUrl("complete")));
    // A previous run wrote the whole file but stopped before its check.
    for (const CatalogEntry* e : remote.Cat.EntriesWithLabel("chapter1"))
    {
        // A partial file is found by the digest it is meant to reach, so it is written under that
        // name with the server's own bytes.
        AssetTests::WriteFile(assets.Cache().PartialPath(e->Sha256),
                              AssetTests::ReadFile(remote.Dir.Path() / "server" / e->File));
        // The validator the test server gives this file: "<size>-<mtime seconds>".
        struct stat info
        {
        };
        ASSERT_EQ(::stat((remote.Dir.Path() / "server" / e->File).c_str(), &info), 0);
        // Stored beside the partial file, this must equal what the server sends now. With any
        // other value the file would count as changed and start again, and RestartedFiles would
        // not be 0.
        AssetTests::WriteFile(assets.Cache().ValidatorPath(e->Sha256),
                              "\"" + std::to_string(e->Size) + "-" + std::to_string(info.st_mtim.tv_sec) +
                                  "\"");
    }
    ScopedLogCapture log;
    auto download = DownloadAndWait(world, assets, "chapter1");
    EXPECT_TRUE(download->Succeeded()) << download->Error();
    // Big and small each ask for bytes past their end and get the 416; that answer must lead to
    // the digest check and not to a failure.
    EXPECT_EQ(download->ResumedFiles(), 2) << "the empty file has nothing to resume";
    EXPECT_EQ(download->RestartedFiles(), 0);
    ExpectCacheHoldsOnlyVerifiedFiles(assets.Cache(), remote.Cat);
    EXPECT_TRUE(assets.Cache().PartialFiles().empty());
}

TEST(Downloads, CancelKeepsThePartialAndALaterDownloadResumesIt)
{
    Remote remote;
    World world;
    const std::string base = remote.Server.BaseUrl("cancel", "slow=200000@1");
    AssetSystem assets(world, remote.Cat, remote.Options(base));
    ScopedLogCapture log;
    auto download = assets.DownloadDependencies("chapter1");
    // Refers to a string inside the fixture's catalog, which outlives every use below.
    const std::string& bigSha = remote.Cat.FindByReference("chapter1/big")->Sha256;
    // Waits until over 50000 of the 400000 bytes are on disk, so the cancel is sure to fall in the
    // middle of the file and leave something to resume.
    ASSERT_TRUE(StepUntil(world, [&] { return assets.Cache().PartialSize(bigSha) > 50000; }));
    float before = download->GetDownloadStatus().Percent();
    EXPECT_GT(before, 0.0f);
    EXPECT_LT(before, 1.0f);
    assets.CancelDownload(download);
    // Cancelling is a request: the operation ends only while later frames are stepped.
    ASSERT_TRUE(StepUntil(world, [&] { return download->IsDone(); }));
    EXPECT_EQ(download->Status(), OperationStatus::Cancelled);
    EXPECT_GT(assets.Cache().PartialSize(bigSha), 0u);

    // Runs on the same asset system, so a cancelled download must not block a new one for the same
    // label.
    auto again = DownloadAndWait(world, assets, "chapter1");
    EXPECT_TRUE(again->Succeeded()) << again->Error();
    EXPECT_GE(again->ResumedFiles(), 1);
    ExpectCacheHoldsOnlyVerifiedFiles(assets.Cache(), remote.Cat);
}

TEST(Downloads, ClearingDuringADownloadCancelsItAndLeavesNoPartialFiles)
{
    Remote remote;
    World world;
    AssetSystem assets(world, remote.Cat, remote.Options(remote.Server.BaseUrl("clear", "slow=200000")));
    auto download = assets.DownloadDependencies("chapter1");
    const std::string& bigSha = remote.Cat.FindByReference("chapter1/big")->Sha256;
    ASSERT_TRUE(StepUntil(world, [&] { return assets.Cache().PartialSize(bigSha) > 20000; }));
    // Started while the transfer is still writing. The clear has to stop it first, or the worker
    // could put back a file that was just deleted.
    auto clear = assets.ClearDependencyCache("chapter1");
    // Waits for both, as the order in which the two end is left open.
    ASSERT_TRUE(StepUntil(world, [&] { return clear->IsDone() && download->IsDone(); }));
    EXPECT_EQ(download->Status(), OperationStatus::Cancelled);
    // Unlike a plain cancel, which keeps the partial file, clearing removes it, along with any
    // smaller file that had already finished.
    EXPECT_TRUE(assets.Cache().PartialFiles().empty());
    EXPECT_TRUE(assets.Cache().ObjectFiles().empty());
}

TEST(Downloads, RefusedBeforeStartingWithoutFreeSpace)
{
    Remote remote;
    World world;
    AssetSystemOptions options = remote.Options(remote.Server.BaseUrl("space"));
    // Stands in for the query of the real disk. 1000 bytes are far below the 403000 that the label
    // needs, so the download must fail before it writes a partial file.
    options.Download.FreeSpace = [](const std::string&) { return std::optional<std::uint64_t>(1000); };
    AssetSystem assets(world, remote.Cat, options);
    auto download = DownloadAndWait(world, assets, "chapter1");
    EXPECT_EQ(download->Status(), OperationStatus::Failed);
    EXPECT_NE(download->Error().find("Not enough free space"), std::string::npos) << download->Error();
    EXPECT_TRUE(assets.Cache().PartialFiles().empty());
}

TEST(Downloads, BadRequestTable)
{
    struct Case
    {
        std::string Name;
        // A function and not a string, because the server's port and the temporary folder exist
        // only once the row's fixture has been made.
        std::function<std::string(const Remote&)> BaseUrl;
        std::string Label;
        std::string Error;
    };
    // The TLS row speaks https to a port that answers in plain HTTP, so the handshake fails and
    // the error mentions SSL.
    const std::vector<Case> cases = {
        {"unknown label", [](const Remote& r) { return r.Server.BaseUrl("x"); }, "chapter9",
         "No catalog entry carries the label chapter9"},
        {"TLS to a plain server",
         [](const Remote& r) { return "https://127.0.0.1:" + std::to_string(r.Server.Port()) + "/"; },
         "chapter1", "SSL"},
        {"nothing listening", [](const Remote&) { return std::string("http://127.0.0.1:1/"); }, "chapter1",
         "gave up"},
        {"missing folder", [](const Remote& r) { return "file://" + (r.Dir / "nowhere") + "/"; }, "chapter1",
         "file://"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Remote remote;
        World world;
        // All these addresses get through the constructor; the failure shows up only in the
        // download operation.
        AssetSystem assets(world, remote.Cat, remote.Options(c.BaseUrl(remote)));
        auto download = DownloadAndWait(world, assets, c.Label);
        EXPECT_EQ(download->Status(), OperationStatus::Failed);
        EXPECT_NE(download->Error().find(c.Error), std::string::npos) << download->Error();
        EXPECT_TRUE(assets.Cache().ObjectFiles().empty());
    }
    Remote remote;
    World world;
    // A scheme that is not supported is refused at once, by the constructor, and not on the first
    // download.
    EXPECT_THROW(AssetSystem(world, remote.Cat, remote.Options("ftp://127.0.0.1/")),
                 Engine::Core::ArgumentException);
}

TEST(Downloads, FileFolderBaseAndLoadsFetchMissingFilesOnDemand)
{
    Remote remote;
    World world;
    AssetSystem assets(world, remote.Cat, remote.Options("file://" + (remote.Dir / "server") + "/"));
    // Nothing has been downloaded yet, so the load itself has to fetch the file into the cache.
    auto load = assets.LoadAsset("chapter1/big");
    ASSERT_TRUE(StepUntil(world, [&] { return load->IsDone(); }));
    ASSERT_TRUE(load->Succeeded()) << load->Error();
    const CatalogEntry* big = remote.Cat.FindByReference("chapter1/big");
    // The loaded clip must point at the cached copy, not at the file in the server's folder.
    EXPECT_EQ(load->Result().As<VideoClipAsset>()->Path, assets.Cache().ObjectPath(big->Sha256).string());
    ASSERT_TRUE(DownloadAndWait(world, assets, "chapter2")->Succeeded());
    EXPECT_EQ(SizeAndWait(world, assets, "chapter2"), 0u);

    // A cached file spoiled on disk fails its load and leaves the cache.
    std::string bytes = AssetTests::ReadFile(assets.Cache().ObjectPath(big->Sha256));
    // Changes a single bit and keeps the length, so a comparison of sizes would miss it and only
    // the digest can tell.
    bytes[7] ^= 4;
    AssetTests::WriteFile(assets.Cache().ObjectPath(big->Sha256), bytes);
    // The first load still holds the clip. Without the release and the collection, the second load
    // could be answered from memory and never read the spoiled file.
    assets.Release("chapter1/big");
    assets.CollectGarbage();
    ScopedLogCapture log;
    auto reload = assets.LoadAsset("chapter1/big");
    ASSERT_TRUE(StepUntil(world, [&] { return reload->IsDone(); }));
    EXPECT_EQ(reload->Status(), OperationStatus::Failed);
    EXPECT_NE(reload->Error().find("corrupt"), std::string::npos);
    // The file may be removed some frames after the load has reported its failure, so this keeps
    // stepping instead of checking once.
    ASSERT_TRUE(
        StepUntil(world, [&] { return !std::filesystem::exists(assets.Cache().ObjectPath(big->Sha256)); }));
}

TEST(Downloads, LocalOnlyContentNeedsNoDownload)
{
    Remote remote;
    World world;
    // Sets neither a cache folder nor a base address: with LocalOnly the files are used from the
    // content folder, where they already are.
    AssetSystemOptions options;
    options.ContentRoot = remote.Dir / "server";
    options.LocalOnly = true;
    AssetSystem assets(world, remote.Cat, options);
    EXPECT_EQ(SizeAndWait(world, assets, "chapter1"), 0u);
    auto download = DownloadAndWait(world, assets, "chapter1");
    EXPECT_TRUE(download->Succeeded());
    // With 0 bytes to fetch the fraction must still read 1, so that a progress display ends up
    // full.
    EXPECT_FLOAT_EQ(download->GetDownloadStatus().Percent(), 1.0f);
}

TEST(Downloads, ReleasingAnOperationRaisesDestroyed)
{
    Remote remote;
    World world;
    AssetSystem assets(world, remote.Cat, remote.Options(remote.Server.BaseUrl("destroyed")));
    auto download = DownloadAndWait(world, assets, "chapter2");
    int destroyed = 0;
    download->Destroyed.Subscribe([&] { ++destroyed; });
    assets.ReleaseOperation(download);
    // The second release is deliberate: it must do nothing, and the event must not be raised
    // again.
    assets.ReleaseOperation(download);
    EXPECT_EQ(destroyed, 1);
}

} // namespace

// libcurl is found at run time: a library that is missing or is not libcurl must come back as a
// reason naming it, never as a null function called later.
TEST(Downloads, ANetworkLibraryThatCannotBeUsedIsNamedInTheError)
{
    struct Case
    {
        const char* File;
        const char* Expected; // in the error; null when the probe succeeds
    };
    // libm.so.6 is a real library and loads, but lacks libcurl's functions, so its row tests the
    // symbol lookup and not the loading. The error names the first function that was not found.
    const Case cases[] = {
        {"libcurl.so.4", nullptr},
        {"libcurl.so.1", "cannot load libcurl.so.1"},
        {"libm.so.6", "libm.so.6 has no function curl_easy_cleanup"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.File);
        std::string error;
        const bool ok = Engine::Assets::Detail::ProbeCurlLibrary(c.File, error);
        if (!c.Expected)
        {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.Expected), std::string::npos) << error;
    }
    std::string error;
    ASSERT_TRUE(Engine::Assets::Detail::LoadCurl(error)) << error;
    // The functions are called through pointers that LoadCurl fills in, so it is checked that
    // success really leaves one of them set.
    EXPECT_NE(Engine::Assets::Detail::Curl::curl_multi_poll, nullptr);
}
