// The download client fetches one 64-byte file from a loopback server that answers with the
// fuzzer's bytes as the raw HTTP response: status line, headers (lengths, ranges, ETags,
// chunking) and body. Whatever comes back, the file ends either verified in objects/ with its
// exact bytes or failed with a reason and nothing in objects/.
//
// Input: byte 0 chooses the cache's state before the request (bit 0: a partial file of byte 1
// % 64 good bytes is there, bit 1: with a stored ETag, so the client sends a range request
// guarded by If-Range); the rest is the response. Location headers are renamed so a redirect
// never leaves the machine.
#include "engine/assets/ContentCache.h"
#include "engine/assets/DownloadClient.h"
#include "engine/assets/Sha256.h"
#include "engine/core/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using namespace Engine::Assets;

class RawServer
{
public:
    RawServer()
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener, 16) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { Serve(); });
        _thread.detach(); // lives as long as the fuzzing process
    }

    int Port() const { return _port; }

    void SetResponse(std::string response)
    {
        std::lock_guard lock(_mutex);
        _response = std::move(response);
    }

    // Until the connection being served is closed and its buffers freed.
    void WaitIdle()
    {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return !_busy; });
    }

private:
    void Serve()
    {
        for (;;)
        {
            int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            {
                std::lock_guard lock(_mutex);
                _busy = true;
            }
            timeval timeout{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
            {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string response;
            {
                std::lock_guard lock(_mutex);
                response = _response;
            }
            for (std::size_t at = 0; at < response.size();)
            {
                ssize_t n = ::send(client, response.data() + at, response.size() - at, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
            request = {};
            response = {};
            {
                std::lock_guard lock(_mutex);
                _busy = false;
            }
            _idle.notify_all();
        }
    }

    int _listener = -1;
    int _port = 0;
    std::mutex _mutex;
    std::condition_variable _idle;
    bool _busy = false;
    std::string _response;
    std::thread _thread;
};

// Renames every header line starting with "location" (any case), so no redirect is followed.
std::string WithoutRedirects(std::string response)
{
    const std::size_t headerEnd = response.find("\r\n\r\n");
    const std::size_t end = headerEnd == std::string::npos ? response.size() : headerEnd;
    for (std::size_t line = 0; line < end;)
    {
        std::size_t next = response.find('\n', line);
        next = next == std::string::npos ? end : next + 1;
        std::size_t start = line;
        while (start < next && (response[start] == ' ' || response[start] == '\t'))
            ++start;
        if (next - start >= 8)
        {
            std::string word = response.substr(start, 8);
            for (char& c : word)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (word == "location")
                response[start] = 'X';
        }
        line = next;
    }
    return response;
}

fs::path CacheBase()
{
    std::error_code probe;
    return fs::is_directory("/dev/shm", probe) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

struct Fixture
{
    RawServer Server;
    // Memory-backed when the machine has it: each input creates, renames and removes files.
    fs::path Root = CacheBase() / ("sp-fuzz-download-" + std::to_string(::getpid()));
    ContentCache Cache{Root};
    std::string Content = std::string("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?");
    std::string Sha = Sha256Hex(Content);
    DownloadClient Client{Cache, Options()};

    static DownloadOptions Options()
    {
        DownloadOptions options;
        options.MaxAttempts = 1; // one response per input
        options.ConnectTimeoutSeconds = 2;
        options.LowSpeedTimeSeconds = 2;
        options.FreeSpace = [](const std::string&) { return std::optional<std::uint64_t>(1ull << 40); };
        return options;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture* f = []
    {
        Engine::Core::Log::ClearSinks();
        return new Fixture();
    }();
    if (size < 2)
        return 0;
    f->Cache.Clear();
    if (data[0] & 1)
    {
        fs::create_directories(f->Cache.PartialPath(f->Sha).parent_path());
        std::ofstream(f->Cache.PartialPath(f->Sha), std::ios::binary) << f->Content.substr(0, data[1] % 64);
        if (data[0] & 2)
            std::ofstream(f->Cache.ValidatorPath(f->Sha), std::ios::binary) << "\"v1\"";
    }
    f->Server.SetResponse(WithoutRedirects(std::string(reinterpret_cast<const char*>(data) + 2, size - 2)));

    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    DownloadResult result;
    const std::string url = "http://127.0.0.1:" + std::to_string(f->Server.Port()) + "/f.bin";
    f->Client.Start({{url, f->Sha, f->Content.size(), "f.bin"}}, std::make_shared<DownloadShared>(),
                    [&](const DownloadResult& r)
                    {
                        std::lock_guard lock(mutex);
                        result = r;
                        done = true;
                        wake.notify_all();
                    });
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return done; });
    }
    // The done callback runs before the network thread frees the transfer, and the server may
    // still be closing its end. Waiting for both keeps every input's allocations freed within
    // the input, so libFuzzer's leak check only runs (and reruns the input) on a real leak.
    {
        std::mutex barrierMutex;
        std::condition_variable barrierWake;
        bool passed = false;
        f->Client.RunExclusive([](const std::string&) { return false; },
                               [&]
                               {
                                   std::lock_guard lock(barrierMutex);
                                   passed = true;
                                   barrierWake.notify_all();
                               });
        std::unique_lock lock(barrierMutex);
        barrierWake.wait(lock, [&] { return passed; });
    }
    f->Server.WaitIdle();
    const fs::path object = f->Cache.ObjectPath(f->Sha);
    if (result.Status == Engine::Assets::OperationStatus::Succeeded)
    {
        std::ifstream in(object, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes != f->Content)
            std::abort(); // reported success for wrong bytes
    }
    else if (result.Error.empty() || fs::exists(object))
        std::abort(); // a failure without a reason, or a failed file in objects/
    return 0;
}
