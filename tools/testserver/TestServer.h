#pragma once
// A small HTTP/1.1 file server for tests and benchmarks, listening on 127.0.0.1 only. It
// serves GET and HEAD with Range, ETag and If-Range, and injects faults chosen by the URL:
//
//   /_f/<tag>/<faults>/<file path>
//
// <tag> is any word that keeps one test's request counters apart from another's; <faults> is
// "none" or a comma list of:
//   drop=N        reset the connection once body byte N (from the file's start) is due
//   truncate=N    stop at byte N and close, under a Content-Length that promised more
//   flip=N        send byte N with its bits flipped
//   etag-change   a new ETag on every request (the file "changed")
//   no-range      ignore Range: always the whole file with 200
//   range-416     answer every range request with 416
//   stall=N       send up to byte N, then nothing (until the client gives up)
//   status=C      answer with status C (404, 500, ...)
//   length=+D / length=-D   a Content-Length D bytes off
//   slow=B        send at most B bytes a second
// and each may end in @K: only the first K requests for that URL get it.
//
// /_stats answers {"requests": n, "bodyBytes": n}; /_stats/reset zeroes them.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace TestServer
{

class HttpServer
{
public:
    explicit HttpServer(std::string root);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0 = any free port) and serves in the background; false on failure.
    bool Start(int port = 0);
    void Stop();
    int Port() const { return _port; }

    std::uint64_t BodyBytesSent() const { return _bodyBytes; }
    std::uint64_t Requests() const { return _requests; }

private:
    void AcceptLoop();
    void Serve(int fd);
    int CountRequest(const std::string& path);

    std::string _root;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _acceptThread;
    std::mutex _mutex;
    struct Connection
    {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::list<Connection> _connections;
    std::map<std::string, int> _counts;
    std::atomic<std::uint64_t> _bodyBytes{0};
    std::atomic<std::uint64_t> _requests{0};
};

} // namespace TestServer
