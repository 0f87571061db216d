// The content system's benchmark and soak driver.
//   content_bench catalog FOLDER OUT                 build a catalog (no progress bar)
//   content_bench download CATALOG BASEURL CACHE LABEL [KILL_FRACTION]
//        downloads the label, prints "downloaded <bytes> <seconds>"; with KILL_FRACTION the
//        process kills itself (SIGKILL, no cleanup) once that fraction has arrived
//   content_bench hash FILE                          prints "hashed <bytes> <seconds>"
//   content_bench soak COUNT SERVER_EXE              fault-injected downloads against a local server
#include "PartialFileLedger.h"

#include "TestServerProcess.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/assets/DownloadClient.h"
#include "engine/assets/Sha256.h"
#include "engine/core/World.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

using namespace Engine::Assets;
namespace fs = std::filesystem;

namespace
{
// The steady clock never jumps when the system time is adjusted, so the difference is a true
// elapsed time.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int BuildCatalogFile(const std::string& folder, const std::string& out)
{
    CatalogBuildResult r = BuildCatalog(folder);
    std::string error;
    // The order of this test matters: the value is read only once the build is known to be good,
    // and a failed build never touches the output path. The message joins both sources, since a
    // failed build leaves the write error empty.
    if (!r.Ok() || !WriteCatalogFile(*r.Value, out, &error))
    {
        std::fprintf(stderr, "%s%s\n", FormatErrors(r.Errors).c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int Download(const std::string& catalogPath, const std::string& baseUrl, const std::string& cache,
             const std::string& label, double killFraction)
{
    CatalogParseResult catalog = LoadCatalogFile(catalogPath);
    if (!catalog.Ok())
    {
        std::fprintf(stderr, "%s\n", FormatErrors(catalog.Errors).c_str());
        return 1;
    }
    Engine::Core::World world(Engine::Core::ClockMode::RealTime);
    AssetSystemOptions options;
    options.CacheRoot = cache;
    options.BaseUrl = baseUrl;
    AssetSystem assets(world, *catalog.Value, options);
    // The clock starts before the request is made, so the printed seconds cover the whole
    // operation. They can include one last sleep of about 200 microseconds, because completion is
    // only noticed at the top of the loop.
    auto start = std::chrono::steady_clock::now();
    auto download = assets.DownloadDependencies(label);
    while (!download->IsDone())
    {
        world.Step();
        // A fraction of 0, which main passes when the argument is absent, turns the kill off. The
        // check follows a step, so the process dies at the first step that reaches the fraction,
        // not exactly on it.
        if (killFraction > 0 && download->GetDownloadStatus().Percent() >= killFraction)
            std::raise(SIGKILL);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double seconds = Seconds(start);
    if (!download->Succeeded())
    {
        std::fprintf(stderr, "download failed: %s\n", download->Error().c_str());
        return 1;
    }
    std::printf("downloaded %llu %.6f resumed %d\n",
                static_cast<unsigned long long>(download->GetDownloadStatus().TotalBytes), seconds,
                download->ResumedFiles());
    return 0;
}

int Hash(const std::string& file)
{
    auto start = std::chrono::steady_clock::now();
    auto digest = HashFile(file);
    // The time is taken before the result is looked at, so printing stays outside the figure.
    double seconds = Seconds(start);
    if (!digest)
        return 1;
    std::printf("hashed %llu %.6f %s\n", static_cast<unsigned long long>(digest->Size), seconds,
                digest->Sha256.c_str());
    return 0;
}

int Soak(int count, const std::string& serverExe)
{
    std::string pattern = (fs::temp_directory_path() / "sp-soak-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a mutable
    // string of its own.
    fs::path work = ::mkdtemp(pattern.data());
    // The fixed seed repeats the same file contents, picks, faults and offsets in each run with
    // the same COUNT. Only this thread draws from it; the completion callback must not, or the
    // sequence would depend on timing.
    std::mt19937 random(12345);
    struct File
    {
        std::string Name, Sha;
        std::uint64_t Size;
    };
    std::vector<File> files;
    for (int i = 0; i < 32; ++i)
    {
        // Sizes run from 20000 to 419999 bytes, so the offset drawn later from 1 to size - 1
        // always has room.
        std::uint64_t size = 20000 + random() % 400000;
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::string name = "f" + std::to_string(i) + ".bin";
        fs::create_directories(work / "server");
        std::ofstream(work / "server" / name, std::ios::binary) << bytes;
        files.push_back({name, Sha256Hex(bytes), size});
    }
    TestServer::ServerProcess server(serverExe, (work / "server").string());
    if (!server.Ok())
    {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    ContentCache cache(work / "cache");
    DownloadOptions options;
    options.RetryDelaySeconds = 0.01;
    options.MaxRetryDelaySeconds = 0.05;
    options.LowSpeedTimeSeconds = 1;
    options.LowSpeedLimitBytes = 1000;
    options.MaxAttempts = 5;
    DownloadClient client(cache, options);
    ContentSoak::PartialFileLedger ledger(cache);
    // Templates for the server's fault setting. Where "=" is followed directly by "@", or ends the
    // text, a random byte offset is filled in for each download; the other numbers are passed on
    // as written.
    const std::vector<std::string> faults = {
        "none",
        "drop=@1",
        "truncate=@1",
        "flip=@1",
        "flip=",
        "etag-change,drop=@1",
        "no-range,drop=@1",
        "range-416,drop=@1",
        "status=404",
        "status=500@2",
        "status=500",
        "length=-100@1",
        "length=+100@1",
        "stall=@1",
        "drop=@3",
        "slow=4000000,drop=@1",
    };
    int corrupt = 0, resumed = 0, failed = 0, succeeded = 0;
    // Must not exceed the 32 generated files: a batch uses each digest at most once, so with more
    // downloads than files the picking loop below would never end.
    const int parallel = 16;
    // Downloads run in batches that finish completely before being checked. A COUNT of 40 gives
    // batches of 16, 16 and 8.
    for (int done = 0; done < count;)
    {
        int batch = std::min(parallel, count - done);
        std::mutex mutex;
        std::condition_variable wake;
        int pending = batch;
        struct Run
        {
            File F;
            std::shared_ptr<DownloadShared> Shared = std::make_shared<DownloadShared>();
            DownloadResult Result;
        };
        // Sized once and not resized while downloads are running, because the callbacks write into
        // its elements by index.
        std::vector<Run> runs(static_cast<std::size_t>(batch));
        std::vector<std::string> used;
        for (int k = 0; k < batch; ++k)
        {
            Run& run = runs[static_cast<std::size_t>(k)];
            // Different files at once: one digest is never written by two downloads.
            do
                run.F = files[random() % files.size()];
            while (std::find(used.begin(), used.end(), run.F.Sha) != used.end());
            used.push_back(run.F.Sha);
            std::string fault = faults[random() % faults.size()];
            // The offset lies from 1 to size - 1, so it is always strictly inside the file.
            std::string offset = std::to_string(1 + random() % (run.F.Size - 1));
            // With offset 500, "drop=@1" becomes "drop=500@1". The inserted digits separate "="
            // from "@", so each replacement removes one match and the loop ends.
            for (std::size_t at; (at = fault.find("=@")) != std::string::npos;)
                fault.replace(at, 2, "=" + offset + "@");
            // Handles the template with nothing after "=": "flip=" becomes "flip=500".
            if (fault.back() == '=')
                fault += offset;
            // The number done + k differs for each download of the soak, so no two share the same
            // "s" name: the fourth download of the second batch gets "s19".
            std::string url = JoinUrl(server.BaseUrl("s" + std::to_string(done + k), fault), run.F.Name);
            // The callback refers to this batch's locals, which is sound only because the batch
            // waits for all of its callbacks before leaving scope. The index k is copied, since
            // the loop variable changes and then ends.
            client.Start({{url, run.F.Sha, run.F.Size, run.F.Name + " [" + fault + "]"}}, run.Shared,
                         [&, k](const DownloadResult& r)
                         {
                             std::lock_guard lock(mutex);
                             runs[static_cast<std::size_t>(k)].Result = r;
                             --pending;
                             // Notifying with the lock still held keeps the waiter from seeing
                             // zero, and destroying the condition variable, before this call has
                             // returned.
                             wake.notify_all();
                         });
        }
        {
            std::unique_lock lock(mutex);
            // The predicate covers callbacks that all finished before the wait began, as well as
            // spurious wake-ups.
            wake.wait(lock, [&] { return pending == 0; });
        }
        // Partial files are counted now, before anything is cleaned up.
        std::vector<std::string> succeededNow, failedNow;
        for (const Run& run : runs)
            (run.Result.Status == OperationStatus::Succeeded ? succeededNow : failedNow).push_back(run.F.Sha);
        ledger.Check(succeededNow, failedNow);
        for (Run& run : runs)
        {
            // An object's file name is its expected SHA-256, so rehashing the contents shows
            // whether it is intact. The whole cache is read again for each run, not just that
            // run's file.
            for (const fs::path& object : cache.ObjectFiles())
            {
                auto digest = HashFile(object.string());
                if (!digest || digest->Sha256 != object.filename().string())
                    ++corrupt;
            }
            // A success must have left its object, and a failure must carry an error and leave no
            // object; anything else counts as corrupt. This works because succeeded objects are
            // removed after each batch, so none remains from an earlier one.
            if (run.Result.Status == OperationStatus::Succeeded)
            {
                ++succeeded;
                if (!fs::exists(cache.ObjectPath(run.F.Sha)))
                    ++corrupt;
            }
            else if (!run.Result.Error.empty() && !fs::exists(cache.ObjectPath(run.F.Sha)))
                ++failed;
            else
                ++corrupt;
            // Counts downloads that resumed at least once, whether they succeeded or failed.
            if (run.Shared->Resumed > 0)
                ++resumed;
            // The verified file goes so later picks download it again; a failed download's
            // partial stays, so a later one resumes from it.
            if (run.Result.Status == OperationStatus::Succeeded)
                cache.Remove(run.F.Sha);
        }
        done += batch;
    }
    for (const std::string& problem : ledger.Problems)
        std::fprintf(stderr, "partial file left behind: %s\n", problem.c_str());
    cache.Clear();
    fs::remove_all(work);
    std::printf("%d downloads, %d corrupt, %d resumed, %d failed cleanly, %d partial files left behind\n",
                count, corrupt, resumed, failed, ledger.Leftovers());
    // Clean failures don't affect the exit code, since some faults are expected to end that way;
    // only corruption or leftover partial files do.
    return corrupt == 0 && ledger.Leftovers() == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // With no command the string is empty, matches nothing and falls through to the usage text and
    // exit code 2, as does a wrong argument count.
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "catalog" && argc == 4)
        return BuildCatalogFile(argv[2], argv[3]);
    if (command == "download" && (argc == 6 || argc == 7))
        return Download(argv[2], argv[3], argv[4], argv[5], argc == 7 ? std::atof(argv[6]) : 0.0);
    if (command == "hash" && argc == 3)
        return Hash(argv[2]);
    if (command == "soak" && argc == 4)
        return Soak(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr, "usage: content_bench catalog|download|hash|soak ...\n");
    return 2;
}
