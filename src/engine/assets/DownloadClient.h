#pragma once
// The download client: libcurl's multi interface on one network thread. Each file goes
// through the same steps: skip when already cached; resume a partial file with a range
// request guarded by its ETag (If-Range); stream the body to partial/ while hashing it;
// check size and SHA-256; rename into objects/. Failures that may pass (drops, stalls, 5xx,
// a short or corrupt body) are retried a bounded number of times with back-off; the rest
// (404, TLS, a full disk) fail the file at once with a clear reason.
#include "engine/assets/ContentCache.h"
#include "engine/assets/Operation.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Engine::Assets
{

struct DownloadItem
{
    std::string Url;
    std::string Sha256;
    std::uint64_t Size = 0;
    std::string Name; // for messages: the catalog file
};

// Counters shared between an operation on the main thread and the network thread.
struct DownloadShared
{
    std::atomic<std::uint64_t> DoneBytes{0};
    std::atomic<std::uint64_t> TotalBytes{0};
    std::atomic<int> Resumed{0};
    std::atomic<int> Restarted{0};
};

struct DownloadOptions
{
    long ConnectTimeoutSeconds = 15;
    // A transfer slower than LowSpeedLimit bytes/s for LowSpeedTime seconds is a stall.
    long LowSpeedLimitBytes = 1;
    long LowSpeedTimeSeconds = 20;
    int MaxAttempts = 5;
    double RetryDelaySeconds = 0.5; // doubles each attempt
    double MaxRetryDelaySeconds = 8.0;
    int MaxParallel = 4;
    // Extra room a download leaves free on the cache's file system.
    std::uint64_t FreeSpaceMargin = 16ull << 20;
    // Bytes free at a path; statvfs by default. Tests swap it.
    std::function<std::optional<std::uint64_t>(const std::string&)> FreeSpace;
    // Certificate bundle for HTTPS; the system's when empty. Verification is always on.
    std::string CaBundle;
};

struct DownloadResult
{
    OperationStatus Status = OperationStatus::Succeeded;
    std::string Error; // the first failure, with the file it belongs to
    int FailedFiles = 0;
};

std::optional<std::uint64_t> StatvfsFreeSpace(const std::string& path);

// Base URL + a relative catalog path, each segment percent-encoded.
std::string JoinUrl(const std::string& baseUrl, const std::string& relativePath);

class DownloadClient
{
public:
    using DoneFn = std::function<void(const DownloadResult&)>;

    DownloadClient(ContentCache& cache, DownloadOptions options);
    ~DownloadClient();
    DownloadClient(const DownloadClient&) = delete;
    DownloadClient& operator=(const DownloadClient&) = delete;

    // Starts downloading; done runs once on the network thread when every file has ended.
    std::uint64_t Start(std::vector<DownloadItem> items, std::shared_ptr<DownloadShared> shared, DoneFn done);
    // Ends the batch as cancelled; partial files stay for a later resume.
    void Cancel(std::uint64_t batch);
    // Runs fn on the network thread once every batch touching a digest `affects` accepts has
    // been cancelled, so fn may delete those files while nothing writes them.
    void RunExclusive(std::function<bool(const std::string&)> affects, std::function<void()> fn);

    const DownloadOptions& Options() const { return _options; }

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    DownloadOptions _options;
};

} // namespace Engine::Assets
