/*
 * Downloads batches of files into the content cache on one network thread driving a libcurl multi
 * handle. Public calls only queue commands under a mutex; the thread takes them, queues each file
 * as waiting, starts those that are due and feeds arriving bytes to disk and hash. A finished
 * transfer is checked against its digest and committed, retried after a delay, or failed. A batch
 * ends when its last file settles or it is cancelled, and its callback then runs on the network
 * thread. Batches, transfers and the waiting list belong to that thread and need no lock.
 */
#include "engine/assets/DownloadClient.h"

#include "engine/assets/BodySink.h"
#include "engine/assets/Sha256.h"
#include "engine/core/Log.h"

#include "engine/assets/CurlLibrary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Engine::Assets
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace Curl = Detail::Curl;

// Counts the blocks open to ordinary users (f_bavail), not those reserved for root, and widens
// both factors first so the product is computed in 64 bits. BeginBatch takes an empty result as
// "unknown" and goes ahead without the space check.
std::optional<std::uint64_t> StatvfsFreeSpace(const std::string& path)
{
    struct statvfs info
    {
    };
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::string JoinUrl(const std::string& baseUrl, const std::string& relativePath)
{
    std::string url = baseUrl;
    if (url.empty() || url.back() != '/')
        url += '/';
    static const char* hex = "0123456789ABCDEF";
    // Works byte by byte and keeps the slashes, so "a b/é.png" in UTF-8 becomes
    // "a%20b/%C3%A9.png". A percent sign is encoded too, so the path must be passed in unencoded
    // or it ends up encoded twice.
    for (unsigned char c : relativePath)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            url += static_cast<char>(c);
        else
        {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

namespace
{

// Why a transfer was stopped from this side. libcurl reports a refused body only as a write error,
// so the callbacks leave the real reason here and Finished looks at it before the curl result.
enum class Abort
{
    None,
    Oversize,  // more bytes than the catalog lists
    BadRange,  // a 206 for another range or another version of the file
    BadStatus, // a success status we cannot use
    DiskError, // the partial file could not be written
    Cancelled,
};

// What the next attempt at a file does with the partial file.
enum class Next
{
    Resume,
    Fresh,
};

bool IsHttp(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

bool HeaderIs(std::string_view line, std::string_view name)
{
    // The colon must follow the name directly, so "etag" does not match a longer header name that
    // begins with it.
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::string ReadSmallFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text);
    // A missing or overlong file gives an empty string, which StartFile takes as "no validator"
    // and so downloads from zero.
    return text.size() > 256 ? std::string() : text;
}

void WriteSmallFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

struct DownloadClient::Impl
{
    // One Start call. Remaining falls once for each file that succeeds or finally fails, not for a
    // retry, and the batch ends when it reaches zero.
    struct Batch
    {
        std::uint64_t Id = 0;
        std::vector<DownloadItem> Items;
        std::vector<std::uint64_t> Progress; // bytes counted for each file
        std::shared_ptr<DownloadShared> Shared;
        DoneFn Done;
        std::size_t Remaining = 0;
        int Failed = 0;
        std::string FirstError;
        bool Ended = false;
    };

    // One attempt at one file. It lives behind a unique_ptr because libcurl keeps raw pointers to
    // it and to ErrorText, which must stay valid while the Active vector grows and shrinks.
    struct Transfer
    {
        Impl* Owner = nullptr;
        std::uint64_t BatchId = 0;
        std::size_t Index = 0;
        int Attempt = 1;
        CURL* Easy = nullptr;
        curl_slist* Headers = nullptr;
        int Fd = -1;
        BodySink Sink;             // writes the body to Fd and hashes it
        std::uint64_t Offset = 0;  // bytes already in the partial file when the request went out
        std::uint64_t Written = 0; // bytes in the partial file now
        std::string SentValidator;
        std::string Validator; // strong ETag of the response
        std::string ContentRange;
        bool Decided = false; // the response's status has been looked at
        Abort Aborted = Abort::None;
        std::string AbortDetail;
        char ErrorText[CURL_ERROR_SIZE] = {};
    };

    // A file waiting for a free slot or for its retry time. It names its batch by id, so an entry
    // whose batch is gone can simply be dropped.
    struct Waiting
    {
        std::uint64_t BatchId;
        std::size_t Index;
        int Attempt;
        Clock::time_point NotBefore;
    };

    // Start uses NewBatch, Cancel uses BatchId, and Exclusive uses Affects and Fn; the other
    // fields stay empty.
    struct Command
    {
        enum Kind
        {
            Start,
            Cancel,
            Exclusive,
        } What;
        std::shared_ptr<Batch> NewBatch;
        std::uint64_t BatchId = 0;
        std::function<bool(const std::string&)> Affects;
        std::function<void()> Fn;
    };

    Impl(ContentCache& cache, DownloadOptions& options) : Cache(cache), Options(options)
    {
        std::string error;
        // Must come first: until it succeeds the pointers in Curl are null.
        if (!Detail::LoadCurl(error))
            throw std::runtime_error("Downloads cannot start: " + error);
        Multi = Curl::curl_multi_init();
        Curl::curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                                static_cast<long>(std::max(1, Options.MaxParallel)));
        // Started in the body, not in the initialiser list, because Run uses Multi and members
        // declared after Thread, such as Mutex and Commands.
        Thread = std::thread([this] { Run(); });
    }

    ~Impl()
    {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
        }
        Curl::curl_multi_wakeup(Multi);
        // The thread uses Multi until it returns, so the join has to come before the cleanup.
        Thread.join();
        Curl::curl_multi_cleanup(Multi);
    }

    void Push(Command command)
    {
        {
            std::lock_guard lock(Mutex);
            Commands.push_back(std::move(command));
        }
        // A wakeup sent while the thread is not polling makes its next poll return at once, so a
        // command queued just after the swap in Run does not wait out the timeout.
        Curl::curl_multi_wakeup(Multi);
    }

    // ---- the network thread ------------------------------------------------------------

    void Run()
    {
        for (;;)
        {
            std::deque<Command> commands;
            {
                std::lock_guard lock(Mutex);
                if (Stopping)
                    break;
                // Taken out in one swap so that commands run without the mutex. A Done callback or
                // an exclusive function may therefore call Start or Cancel without deadlocking.
                commands.swap(Commands);
            }
            for (Command& c : commands)
                Execute(c);
            StartDueFiles();
            int running = 0;
            Curl::curl_multi_perform(Multi, &running);
            const auto now = Clock::now();
            // The poll below waits at most 1000 ms, so the sink of a stalled transfer, which gets
            // no body callbacks, is still visited about once a second.
            for (auto& transfer : Active)
                transfer->Sink.FlushIfStale(now);
            CollectFinishedTransfers();
            Curl::curl_multi_poll(Multi, nullptr, 0, PollTimeoutMs(), nullptr);
        }
        // On shutdown the transfers are closed and their partial files kept, but Done is not
        // called for the batches still open, and commands still queued are dropped.
        for (auto& [id, batch] : Batches)
            EndTransfersOf(id);
        Batches.clear();
    }

    int PollTimeoutMs() const
    {
        // At the parallel limit a waiting file can only start when a transfer ends, and that
        // wakes the poll anyway: no short timeouts that spin the thread meanwhile.
        if (WaitingFiles.empty() || static_cast<int>(Active.size()) >= std::max(1, Options.MaxParallel))
            return 1000;
        auto next =
            std::min_element(WaitingFiles.begin(), WaitingFiles.end(),
                             [](const Waiting& a, const Waiting& b) { return a.NotBefore < b.NotBefore; })
                ->NotBefore;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        // The cast rounds down, so one millisecond is added to avoid waking just too early: 12.7
        // ms left gives 12, then a wait of 13. Times already past are clamped to zero.
        return static_cast<int>(std::clamp<long long>(ms + 1, 0, 1000));
    }

    void Execute(Command& c)
    {
        switch (c.What)
        {
        case Command::Start:
            BeginBatch(c.NewBatch);
            break;
        case Command::Cancel:
            CancelBatch(c.BatchId);
            break;
        case Command::Exclusive:
        {
            // Ids are collected before anything is cancelled, because CancelBatch erases from the
            // map this loop walks.
            std::vector<std::uint64_t> touched;
            for (auto& [id, batch] : Batches)
                for (const DownloadItem& item : batch->Items)
                    if (c.Affects(item.Sha256))
                    {
                        touched.push_back(id);
                        break;
                    }
            for (std::uint64_t id : touched)
                CancelBatch(id);
            // By now the affected batches have ended and their files are closed, so no transfer is
            // writing to those digests. Later commands wait their turn, so a download queued
            // afterwards starts only when the function is done. All transfers pause while it runs.
            c.Fn();
            break;
        }
        }
    }

    void BeginBatch(const std::shared_ptr<Batch>& batch)
    {
        Batches[batch->Id] = batch;
        std::error_code ec;
        fs::create_directories(Cache.Root() / "partial", ec);
        fs::create_directories(Cache.Root() / "objects", ec);

        std::uint64_t total = 0;
        std::uint64_t needed = 0;
        for (const DownloadItem& item : batch->Items)
        {
            // The total includes files already cached. StartFile reports those as done, so
            // progress can still reach the total.
            total += item.Size;
            CatalogEntry probe;
            probe.Sha256 = item.Sha256;
            probe.Size = item.Size;
            // Only missing bytes count: a file of 100 with a partial of 30 needs 70, and a cached
            // one needs none. The min keeps the unsigned subtraction from wrapping when the
            // partial is larger than the listed size.
            if (!Cache.Has(probe))
                needed += item.Size - std::min(item.Size, Cache.PartialSize(item.Sha256));
        }
        batch->Shared->TotalBytes = total;
        batch->Remaining = batch->Items.size();
        // A batch whose bytes are all on disk skips the check, so it still succeeds when the disk
        // is full.
        if (needed > 0)
        {
            auto freeSpace = Options.FreeSpace ? Options.FreeSpace(Cache.Root().string())
                                               : StatvfsFreeSpace(Cache.Root().string());
            if (freeSpace && *freeSpace < needed + Options.FreeSpaceMargin)
            {
                EndBatch(*batch, OperationStatus::Failed,
                         "Not enough free space: " + std::to_string(needed) + " bytes needed, " +
                             std::to_string(*freeSpace) + " available");
                return;
            }
        }
        for (std::size_t i = 0; i < batch->Items.size(); ++i)
            WaitingFiles.push_back({batch->Id, i, 1, Clock::now()});
        // With no files, nothing would ever bring Remaining down to zero, so the batch ends here.
        if (batch->Items.empty())
            EndBatch(*batch, OperationStatus::Succeeded, {});
    }

    // Takes the file's absolute byte count and applies only the difference to the batch's total.
    // When a file with 300 bytes counted restarts, a call with 0 takes 300 off again, so bytes
    // sent twice are not counted twice.
    void SetProgress(Batch& batch, std::size_t index, std::uint64_t bytes)
    {
        std::uint64_t& counted = batch.Progress[index];
        if (bytes >= counted)
            batch.Shared->DoneBytes += bytes - counted;
        else
            batch.Shared->DoneBytes -= counted - bytes;
        counted = bytes;
    }

    void StartDueFiles()
    {
        auto now = Clock::now();
        for (std::size_t i = 0;
             i < WaitingFiles.size() && static_cast<int>(Active.size()) < std::max(1, Options.MaxParallel);)
        {
            // A copy, since the entry is erased before its file is started.
            Waiting w = WaitingFiles[i];
            auto batchIt = Batches.find(w.BatchId);
            // Another download writing the same digest finishes first; this one then finds it cached.
            const bool busy =
                batchIt != Batches.end() && std::any_of(Active.begin(), Active.end(),
                                                        [&](const std::unique_ptr<Transfer>& t)
                                                        {
                                                            auto other = Batches.find(t->BatchId);
                                                            return other != Batches.end() &&
                                                                   other->second->Items[t->Index].Sha256 ==
                                                                       batchIt->second->Items[w.Index].Sha256;
                                                        });
            if (w.NotBefore > now || busy)
            {
                ++i;
                continue;
            }
            // Erased first because StartFile can itself change this list, through a retry or the
            // end of a batch. The index stays put, as the next entry has moved into its place.
            WaitingFiles.erase(WaitingFiles.begin() + static_cast<std::ptrdiff_t>(i));
            auto it = Batches.find(w.BatchId);
            if (it != Batches.end() && !it->second->Ended)
                StartFile(*it->second, w.Index, w.Attempt);
        }
    }

    // Makes one attempt at a file. It settles at once if the file is cached or cannot be opened;
    // otherwise it works out how much of the partial can be kept, hashes that prefix and sets up a
    // request for the rest. FileSucceeded, FileFailed and Finished may end and free the batch, so
    // each is followed directly by a return.
    void StartFile(Batch& batch, std::size_t index, int attempt)
    {
        const DownloadItem& item = batch.Items[index];
        CatalogEntry probe;
        probe.Sha256 = item.Sha256;
        probe.Size = item.Size;
        // Looked up again on every attempt, since another batch may have stored the same digest
        // while this file waited.
        if (Cache.Has(probe))
        {
            SetProgress(batch, index, item.Size);
            FileSucceeded(batch, index);
            return;
        }

        auto t = std::make_unique<Transfer>();
        t->Owner = this;
        t->BatchId = batch.Id;
        t->Index = index;
        t->Attempt = attempt;
        const bool http = IsHttp(item.Url);
        const fs::path partial = Cache.PartialPath(item.Sha256);
        std::uint64_t existing = Cache.PartialSize(item.Sha256);
        std::string validator = http ? ReadSmallFile(Cache.ValidatorPath(item.Sha256)) : std::string();
        // Without a validator a partial file could belong to another version of the file.
        if (existing > item.Size || (http && validator.empty()))
            existing = 0;

        // Opened without O_TRUNC, because the bytes already there may be resumed.
        t->Fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (t->Fd < 0)
        {
            FileFailed(batch, index, "cannot create " + partial.string() + ": " + std::strerror(errno));
            return;
        }
        // The digest covers the whole file, so the kept prefix has to pass through the hash before
        // new bytes do. If it cannot be read in full, the download starts from zero.
        if (existing > 0 && !HashPrefix(partial, existing, t->Sink))
            existing = 0;
        // A file that is empty already is not truncated: ext4 flushes a file truncated to zero
        // when it is closed, which would cost a disk write per download.
        if (existing == 0 && Cache.PartialSize(item.Sha256) > 0)
        {
            if (::ftruncate(t->Fd, 0) != 0)
            {
                ::close(t->Fd);
                FileFailed(batch, index, "cannot write " + partial.string() + ": " + std::strerror(errno));
                return;
            }
        }
        if (existing == 0)
            t->Sink.Reset();
        ::lseek(t->Fd, static_cast<off_t>(existing), SEEK_SET);
        // Offset stays at the point the request asks from, while Written grows with the body.
        // Decide and the 416 case in Finished depend on the difference.
        t->Offset = existing;
        t->Written = existing;
        SetProgress(batch, index, existing);
        if (existing > 0)
        {
            batch.Shared->Resumed++;
            Core::Log::Debug("download: resuming " + item.Name + " at byte " + std::to_string(existing));
        }
        if (!http && existing > 0 && existing == item.Size)
        {
            // A complete local partial needs no request, only the check.
            Finished(*t, CURLE_OK, 0);
            return;
        }

        CURL* easy = Curl::curl_easy_init();
        t->Easy = easy;
        Curl::curl_easy_setopt(easy, CURLOPT_URL, item.Url.c_str());
        Curl::curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        Curl::curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->ErrorText);
        Curl::curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Statuses of 400 and above end the transfer as an error without delivering the body, so
        // an error page does not get into the partial file.
        Curl::curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        Curl::curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        Curl::curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        Curl::curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        Curl::curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        Curl::curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, Options.ConnectTimeoutSeconds);
        // A transfer slower than this limit for the time below is aborted. No overall time limit
        // is set, so a large file on a slow but steady line can finish.
        Curl::curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, Options.LowSpeedLimitBytes);
        Curl::curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, Options.LowSpeedTimeSeconds);
        Curl::curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
        // TLS is always verified; there is deliberately no switch to turn it off.
        Curl::curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        Curl::curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!Options.CaBundle.empty())
            Curl::curl_easy_setopt(easy, CURLOPT_CAINFO, Options.CaBundle.c_str());
        // Loopback never goes through a proxy.
        Curl::curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        const bool https = item.Url.rfind("https://", 0) == 0;
        Curl::curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, http ? (https ? "https" : "http,https") : "file");
        if (http)
        {
            Curl::curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            Curl::curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
            // A redirect may never lead to a local file, nor from HTTPS down to HTTP.
            Curl::curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
            // Asks for no compression: sizes, ranges and the digest all refer to the file's plain
            // bytes.
            Curl::curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
        }
        if (existing > 0)
        {
            std::string range = std::to_string(existing) + "-";
            // libcurl copies string options, so the local range string may go out of scope. It
            // does not copy the header list below, which the transfer therefore owns until its
            // handle is cleaned up.
            Curl::curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
            if (http)
            {
                t->SentValidator = validator;
                // If-Range asks for the rest only if the file still has this validator; otherwise
                // the server sends the whole file with a 200, which Decide handles by starting
                // over.
                t->Headers = Curl::curl_slist_append(t->Headers, ("If-Range: " + validator).c_str());
                Curl::curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->Headers);
            }
        }
        // This only registers the handle; data moves at the next curl_multi_perform.
        Curl::curl_multi_add_handle(Multi, easy);
        Active.push_back(std::move(t));
    }

    static bool HashPrefix(const fs::path& path, std::uint64_t bytes, BodySink& hasher)
    {
        hasher.Reset();
        // Needs its own descriptor, as the one held by the transfer is write-only.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Sized to the prefix: most partial files are far smaller than a block.
        std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 1 << 20)));
        std::uint64_t left = bytes;
        while (left > 0)
        {
            ssize_t n = ::read(fd, block.data(),
                               static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
            if (n < 0 && errno == EINTR)
                continue;
            // An early end counts as a failure as well: the file is then shorter than the prefix
            // asked for.
            if (n <= 0)
            {
                ::close(fd);
                hasher.Reset();
                return false;
            }
            hasher.HashOnly(block.data(), static_cast<std::size_t>(n));
            left -= static_cast<std::uint64_t>(n);
        }
        ::close(fd);
        return true;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0)
        {
            // Every response (a redirect, the final one) starts over.
            t->Validator.clear();
            t->ContentRange.clear();
        }
        else if (HeaderIs(line, "etag"))
        {
            // The 5 skips "etag:", and the 14 further down skips "content-range:".
            std::string value = Trim(line.substr(5));
            // If-Range needs a strong validator; a weak one cannot guard a resume.
            t->Validator = value.rfind("W/", 0) == 0 ? std::string() : value;
        }
        else if (HeaderIs(line, "content-range"))
            t->ContentRange = Trim(line.substr(14));
        // Anything but the full count makes libcurl abort the transfer.
        return size * count;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        return t->Owner->Body(*t, data, size * count);
    }

    // Receives each piece of the body. A return value below n makes libcurl stop with a write
    // error, and the cause is left in Aborted for Finished to act on.
    size_t Body(Transfer& t, const char* data, size_t n)
    {
        auto it = Batches.find(t.BatchId);
        if (it == Batches.end())
            return 0;
        Batch& batch = *it->second;
        const DownloadItem& item = batch.Items[t.Index];
        if (!t.Decided && !Decide(t, batch, item))
            return 0;
        // Checked before the append, so the partial file never grows past the listed size: with
        // 900 of 1000 bytes written, a piece of 200 is refused whole.
        if (t.Written + n > item.Size)
        {
            t.Aborted = Abort::Oversize;
            return 0;
        }
        // Catches an error left by an earlier Append. One that shows up after the last piece is
        // found by the Drain in Finished.
        if (t.Sink.Failed())
        {
            t.Aborted = Abort::DiskError;
            t.AbortDetail = std::strerror(t.Sink.WriteError());
            return 0;
        }
        t.Sink.Append(t.Fd, data, n);
        t.Written += n;
        SetProgress(batch, t.Index, t.Written);
        return n;
    }

    // The first body bytes: is this the range we asked for, the whole file, or neither?
    bool Decide(Transfer& t, Batch& batch, const DownloadItem& item)
    {
        t.Decided = true;
        long code = 0;
        Curl::curl_easy_getinfo(t.Easy, CURLINFO_RESPONSE_CODE, &code);
        const bool http = IsHttp(item.Url);
        if (http && code == 206)
        {
            std::uint64_t start = 0, last = 0, total = 0;
            bool parsed = std::sscanf(t.ContentRange.c_str(), "bytes %llu-%llu/%llu",
                                      reinterpret_cast<unsigned long long*>(&start),
                                      reinterpret_cast<unsigned long long*>(&last),
                                      reinterpret_cast<unsigned long long*>(&total)) == 3;
            // The range must begin exactly where the partial ends, or the pieces would not fit
            // together. Resuming at 1000 of 5000 accepts "bytes 1000-4999/5000" and refuses "bytes
            // 0-4999/5000". A 206 is also refused when no range was asked for, or when its
            // validator differs from the one sent.
            if (!parsed || start != t.Offset || total != item.Size || t.Offset == 0 ||
                (!t.Validator.empty() && t.Validator != t.SentValidator))
            {
                t.Aborted = Abort::BadRange;
                t.AbortDetail = "unexpected range \"" + t.ContentRange + "\"";
                return false;
            }
            return true;
        }
        // Errors from 400 up do not get here, so this catches other statuses that bring a body,
        // such as 203.
        if (http && code != 200)
        {
            t.Aborted = Abort::BadStatus;
            t.AbortDetail = "HTTP " + std::to_string(code);
            return false;
        }
        if (http)
        {
            if (t.Offset > 0)
            {
                // The server sent the whole file: it ignored the range or the file changed.
                Core::Log::Debug("download: restarting " + item.Name +
                                 " from zero (server sent the whole file)");
                batch.Shared->Restarted++;
                // Drained before the file is cut, and reset afterwards because the hash still
                // covers the old prefix.
                t.Sink.Drain();
                if (::ftruncate(t.Fd, 0) != 0 || ::lseek(t.Fd, 0, SEEK_SET) != 0)
                {
                    t.Aborted = Abort::DiskError;
                    t.AbortDetail = std::strerror(errno);
                    return false;
                }
                t.Sink.Reset();
                t.Offset = 0;
                t.Written = 0;
                SetProgress(batch, t.Index, 0);
            }
            // Settled before the first byte is appended, so an interrupted transfer leaves a
            // partial that can be resumed. Without a strong validator the old one is removed,
            // which makes the next attempt start from zero.
            if (t.Validator.empty())
                std::filesystem::remove(Cache.ValidatorPath(item.Sha256));
            else
                WriteSmallFile(Cache.ValidatorPath(item.Sha256), t.Validator);
        }
        return true;
    }

    void CollectFinishedTransfers()
    {
        int left = 0;
        while (CURLMsg* msg = Curl::curl_multi_info_read(Multi, &left))
        {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CURL* easy = msg->easy_handle;
            // Copied out now, because the message is no longer valid once its handle is removed
            // below.
            CURLcode result = msg->data.result;
            auto it = std::find_if(Active.begin(), Active.end(), [easy](auto& t) { return t->Easy == easy; });
            if (it == Active.end())
                continue;
            // Taken out of Active before Finished runs. Finished may end the batch, and
            // EndTransfersOf would otherwise clean up the same handle a second time.
            std::unique_ptr<Transfer> t = std::move(*it);
            Active.erase(it);
            long code = 0;
            Curl::curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            Curl::curl_multi_remove_handle(Multi, easy);
            Curl::curl_easy_cleanup(easy);
            Curl::curl_slist_free_all(t->Headers);
            t->Easy = nullptr;
            Finished(*t, result, code);
        }
    }

    // Decides what becomes of an attempt once its transfer is over: commit, retry or fail.
    // StartFile also calls it directly for a complete local partial that needed no request. The
    // batch may be gone when it returns.
    void Finished(Transfer& t, CURLcode result, long code)
    {
        // No fdatasync before the rename: it would cost more than the transfer, and a file cut
        // short by a power loss is caught anyway, since every load checks the digest again.
        const bool synced = true;
        // Pending writes go to the descriptor, so they must be finished before it is closed.
        const bool written = t.Sink.Drain();
        if (t.Fd >= 0)
            ::close(t.Fd);
        t.Fd = -1;
        // An earlier reason is kept, as it tells more than the write error that followed it.
        if (!written && t.Aborted == Abort::None)
        {
            t.Aborted = Abort::DiskError;
            t.AbortDetail = std::strerror(t.Sink.WriteError());
        }
        auto it = Batches.find(t.BatchId);
        if (it == Batches.end() || it->second->Ended)
            return;
        Batch& batch = *it->second;
        const DownloadItem& item = batch.Items[t.Index];
        const std::string detail =
            t.ErrorText[0] ? std::string(t.ErrorText) : std::string(Curl::curl_easy_strerror(result));

        // Comes before the curl result, which for these cases says only that the body was refused.
        // Fresh is used where the bytes on disk may be wrong, Resume where they are still a good
        // prefix.
        switch (t.Aborted)
        {
        case Abort::Oversize:
            return Retry(batch, t, Next::Fresh,
                         "the server sent more than the catalog's " + std::to_string(item.Size) + " bytes");
        case Abort::BadRange:
            return Retry(batch, t, Next::Fresh, t.AbortDetail);
        case Abort::BadStatus:
            return Retry(batch, t, Next::Resume, t.AbortDetail);
        case Abort::DiskError:
            return FileFailed(batch, t.Index, "cannot write " + item.Name + ": " + t.AbortDetail);
        case Abort::Cancelled:
            return;
        case Abort::None:
            break;
        }

        if (result == CURLE_OK ||
            (result == CURLE_HTTP_RETURNED_ERROR && code == 416 && t.Offset == item.Size))
        {
            // 416 for a range starting at the end: the partial file was already complete.
            if (t.Written < item.Size)
                return Retry(batch, t, Next::Resume,
                             "the body ended at byte " + std::to_string(t.Written) + " of " +
                                 std::to_string(item.Size));
            const std::string digest = t.Sink.FinishHex();
            // The length is exact at this point, so a mismatch means wrong bytes. Resuming could
            // not repair them, hence the fresh start.
            if (digest != item.Sha256)
            {
                Core::Log::Debug("download: checksum mismatch for " + item.Name);
                return Retry(batch, t, Next::Fresh, "checksum mismatch (got " + digest + ")");
            }
            std::string error;
            if (!synced || !Cache.Commit(item.Sha256, &error))
                return FileFailed(batch, t.Index,
                                  "cannot store " + item.Name + ": " +
                                      (synced ? error : std::string("sync failed")));
            SetProgress(batch, t.Index, item.Size);
            Core::Log::Debug("download: verified " + item.Name);
            return FileSucceeded(batch, t.Index);
        }
        if (result == CURLE_HTTP_RETURNED_ERROR)
        {
            // The range was refused although the partial was not complete, so its length cannot be
            // relied on and it is dropped.
            if (code == 416)
                return Retry(batch, t, Next::Fresh, "HTTP 416 (range not satisfiable)");
            // These statuses are usually temporary, so a 503 is tried again, while a 404 falls
            // through and fails the file at once.
            if (code == 408 || code == 425 || code == 429 || code >= 500)
                return Retry(batch, t, Next::Resume, "HTTP " + std::to_string(code));
            return FileFailed(batch, t.Index, "HTTP " + std::to_string(code) + " for " + item.Url);
        }
        // The listed errors would most likely come back on every attempt, so they fail the file
        // right away. Others, such as a timeout or a dropped connection, are retried from where
        // they stopped.
        switch (result)
        {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
        case CURLE_TOO_MANY_REDIRECTS:
            return FileFailed(batch, t.Index, detail + " (" + item.Url + ")");
        default:
            return Retry(batch, t, Next::Resume, detail);
        }
    }

    void Retry(Batch& batch, const Transfer& t, Next next, const std::string& reason)
    {
        const DownloadItem& item = batch.Items[t.Index];
        if (next == Next::Fresh)
        {
            Cache.RemovePartial(item.Sha256);
            SetProgress(batch, t.Index, 0);
        }
        // The first attempt counts: with MaxAttempts at 3, attempts 1 and 2 are queued again and
        // the third fails the file. The partial is then removed even if it could have been
        // resumed.
        if (t.Attempt >= Options.MaxAttempts)
        {
            Cache.RemovePartial(item.Sha256);
            SetProgress(batch, t.Index, 0);
            return FileFailed(batch, t.Index,
                              item.Name + ": gave up after " + std::to_string(t.Attempt) +
                                  " attempts: " + reason);
        }
        // The delay doubles with each attempt up to the maximum. With a base of 1 second and a
        // maximum of 30, attempts 1, 2 and 3 are followed by waits of 1, 2 and 4 seconds, and
        // attempt 6 by 30 instead of 32.
        double delay =
            std::min(Options.MaxRetryDelaySeconds, Options.RetryDelaySeconds * std::pow(2.0, t.Attempt - 1));
        Core::Log::Debug("download: retrying " + item.Name + " (attempt " + std::to_string(t.Attempt + 1) +
                         "): " + reason);
        WaitingFiles.push_back({batch.Id, t.Index, t.Attempt + 1,
                                Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(delay))});
    }

    void FileSucceeded(Batch& batch, std::size_t /*index*/)
    {
        // The last file to settle ends the batch, and a success still ends it as failed if any
        // earlier file failed.
        if (--batch.Remaining == 0)
            EndBatch(batch, batch.Failed ? OperationStatus::Failed : OperationStatus::Succeeded,
                     batch.FirstError);
    }

    void FileFailed(Batch& batch, std::size_t index, const std::string& reason)
    {
        Core::Log::Error("Download failed: " + batch.Items[index].Name + ": " + reason);
        // One failed file does not stop the others. The batch reports the first reason and the
        // number of failures.
        if (batch.Failed++ == 0)
            batch.FirstError = reason;
        SetProgress(batch, index, 0);
        if (--batch.Remaining == 0)
            EndBatch(batch, OperationStatus::Failed, batch.FirstError);
    }

    // The single way a batch ends, whether by success, failure or cancelling. Transfers are closed
    // and waiting entries dropped before the batch leaves the map, and Done runs last, when
    // nothing of the batch is active any more.
    void EndBatch(Batch& batch, OperationStatus status, const std::string& error)
    {
        if (batch.Ended)
            return;
        batch.Ended = true;
        EndTransfersOf(batch.Id);
        std::erase_if(WaitingFiles, [&](const Waiting& w) { return w.BatchId == batch.Id; });
        DownloadResult result{status, error, batch.Failed};
        DoneFn done = std::move(batch.Done);
        std::uint64_t id = batch.Id;
        // The map may hold the last reference to the batch, so this copy keeps it alive until the
        // function returns.
        auto keep = Batches[id];
        Batches.erase(id);
        // Runs on the network thread without the mutex, so the callback may call Start or Cancel,
        // but a slow one holds up every transfer.
        if (done)
            done(result);
    }

    void EndTransfersOf(std::uint64_t batchId)
    {
        for (auto it = Active.begin(); it != Active.end();)
        {
            Transfer& t = **it;
            if (t.BatchId != batchId)
            {
                ++it;
                continue;
            }
            // A handle must leave the multi handle before it is cleaned up, and its header list
            // must outlive it.
            Curl::curl_multi_remove_handle(Multi, t.Easy);
            Curl::curl_easy_cleanup(t.Easy);
            Curl::curl_slist_free_all(t.Headers);
            // What has arrived is a prefix of the file: kept on disk for a later resume.
            t.Sink.Drain();
            if (t.Fd >= 0)
                ::close(t.Fd);
            it = Active.erase(it);
        }
    }

    void CancelBatch(std::uint64_t id)
    {
        auto it = Batches.find(id);
        // An unknown id has already ended, so a late cancel does nothing and Done is not called
        // twice.
        if (it == Batches.end())
            return;
        EndBatch(*it->second, OperationStatus::Cancelled, "cancelled");
    }

    // Held by reference, so the cache must outlive the client.
    ContentCache& Cache;
    DownloadOptions& Options;
    CURLM* Multi = nullptr;
    std::thread Thread;
    std::mutex Mutex;
    // Guarded by Mutex, as is Stopping; both pass from the calling threads to the network thread.
    std::deque<Command> Commands;
    bool Stopping = false;
    std::uint64_t NextBatchId = 0; // guarded by Mutex

    // Network thread only.
    std::map<std::uint64_t, std::shared_ptr<Batch>> Batches;
    std::vector<std::unique_ptr<Transfer>> Active;
    std::vector<Waiting> WaitingFiles;
};

DownloadClient::DownloadClient(ContentCache& cache, DownloadOptions options) : _options(std::move(options))
{
    // Impl keeps a reference to the options, so it is given the member and not the parameter,
    // which has been moved from.
    _impl = std::make_unique<Impl>(cache, _options);
}

DownloadClient::~DownloadClient() = default;

std::uint64_t DownloadClient::Start(std::vector<DownloadItem> items, std::shared_ptr<DownloadShared> shared,
                                    DoneFn done)
{
    auto batch = std::make_shared<Impl::Batch>();
    // The same file twice in one download would have two writers.
    std::vector<DownloadItem> unique;
    // The first item with a digest is kept and later ones are dropped, so the batch's total counts
    // those bytes once.
    for (DownloadItem& item : items)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const DownloadItem& u) { return u.Sha256 == item.Sha256; }))
            unique.push_back(std::move(item));
    batch->Items = std::move(unique);
    batch->Progress.assign(batch->Items.size(), 0);
    batch->Shared = shared ? std::move(shared) : std::make_shared<DownloadShared>();
    batch->Done = std::move(done);
    {
        std::lock_guard lock(_impl->Mutex);
        // Counting up first makes ids start at 1, so 0 never names a batch.
        batch->Id = ++_impl->NextBatchId;
    }
    // Read before the batch is moved into the command. The network thread may finish the batch,
    // and call Done, before this function has returned the id.
    std::uint64_t id = batch->Id;
    _impl->Push({Impl::Command::Start, std::move(batch), 0, {}, {}});
    return id;
}

void DownloadClient::Cancel(std::uint64_t batch)
{
    // Returns at once. The batch ends later on the network thread, and may still succeed before
    // the command is reached.
    _impl->Push({Impl::Command::Cancel, nullptr, batch, {}, {}});
}

void DownloadClient::RunExclusive(std::function<bool(const std::string&)> affects, std::function<void()> fn)
{
    // Also returns at once: both functions are called later on the network thread, so whatever
    // they capture must live until then.
    _impl->Push({Impl::Command::Exclusive, nullptr, 0, std::move(affects), std::move(fn)});
}

} // namespace Engine::Assets
