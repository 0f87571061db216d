/*
 * Serves the files under one root over HTTP on the loopback address and spoils answers on demand,
 * so that a client's handling of failures can be tried. Start opens the socket and an accept
 * thread, which gives each connection a thread of its own; that thread answers one request in
 * Serve and closes. Faults are written into the request path, so the server needs no setup between
 * tests. The threads share the request and byte counters, and a mutex guards the per-path counts
 * and the connection list. Stop raises a flag that the loops poll, then joins every thread.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TestServer
{

namespace
{

// One fault from the path, written name=value@limit, where the value and the limit may be left
// out.
struct Fault
{
    std::string Name;
    // The meaning depends on the name: a status code, an offset in the file, a change of length or
    // bytes per second.
    long long Value = 0;
    // Whether the value had a plus sign. The parsed number alone cannot tell, as +5 and 5 both
    // give 5.
    bool Plus = false;
    int Limit = 0; // 0: every request
};

// The parts of a request the server uses. The path is kept as sent, still encoded and with its
// query.
struct Request
{
    std::string Method;
    std::string Path;
    std::map<std::string, std::string> Headers; // lower-case names
};

// The cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads up to the blank line that ends the headers; a request body is not interpreted. False means
// there is nothing to answer, and the connection is then just closed.
bool ReadRequest(int fd, Request& request)
{
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos)
    {
        // Checked before each read, so the data can pass the limit by less than one buffer.
        if (data.size() > 32768)
            return false;
        pollfd p{fd, POLLIN, 0};
        // The ten seconds apply to each wait, not to the whole request.
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(n));
        // Not HTTP (a TLS handshake, say): hang up at once instead of waiting for a blank line.
        if (!std::isupper(static_cast<unsigned char>(data[0])))
            return false;
    }
    std::istringstream in(data.substr(0, data.find("\r\n\r\n")));
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    std::string version;
    // The version is read but not checked. The carriage return at the end of the line counts as
    // white space and does not end up in a field.
    first >> request.Method >> request.Path >> version;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        // Names are lowered because HTTP header names ignore case; Serve looks them up in lower
        // case. If a header repeats, the last value stays.
        request.Headers[Lower(line.substr(0, colon))] = value;
    }
    return !request.Method.empty() && !request.Path.empty();
}

// Turns %20 into a space. A percent sign without two hex digits after it is copied as it is, so
// stoi is called only on digits it can read.
std::string Decode(const std::string& path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2])))
        {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            out += path[i];
    }
    return out;
}

// send may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the other 6.
// MSG_NOSIGNAL makes a closed peer show up as an error instead of a SIGPIPE that would end the
// process.
bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sends a complete short answer and leaves the socket open for the caller to close. Each line in
// extra must bring its own line end, because the blank line follows directly.
void Respond(int fd, int status, const std::string& reason, const std::string& body,
             const std::string& extra = {})
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                       extra + "\r\n";
    SendAll(fd, head.data(), head.size());
    SendAll(fd, body.data(), body.size());
}

void Reset(int fd)
{
    // With a linger time of zero, the later close drops unsent data and resets the connection.
    // Nothing happens until that close.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Splits a list such as drop=100@2,slow=5000 into a drop at 100 for the first two requests and a
// slow of 5000 for all of them. The word none gives an empty list, so a tagged path can also ask
// for normal service.
std::vector<Fault> ParseFaults(const std::string& spec)
{
    std::vector<Fault> faults;
    if (spec == "none")
        return faults;
    std::istringstream in(spec);
    std::string item;
    while (std::getline(in, item, ','))
    {
        Fault f;
        auto at = item.find('@');
        if (at != std::string::npos)
        {
            // The limit is cut off first so that it does not become part of the value.
            f.Limit = std::atoi(item.c_str() + at + 1);
            item = item.substr(0, at);
        }
        auto eq = item.find('=');
        // Without an equals sign find gives npos and substr takes the whole item, as for no-range.
        f.Name = item.substr(0, eq);
        if (eq != std::string::npos)
        {
            std::string v = item.substr(eq + 1);
            f.Plus = !v.empty() && v.front() == '+';
            f.Value = std::atoll(v.c_str());
        }
        faults.push_back(f);
    }
    return faults;
}

} // namespace

HttpServer::HttpServer(std::string root) : _root(std::move(root)) {}

HttpServer::~HttpServer()
{
    Stop();
}

// Port 0 lets the system pick a free one. False leaves _listen at -1, so a later Stop has nothing
// to do.
bool HttpServer::Start(int port)
{
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen < 0)
        return false;
    // Lets a new server take a port whose old connections are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listen, 64) != 0)
    {
        ::close(_listen);
        _listen = -1;
        return false;
    }
    // Asks for the bound address, since with port 0 the real number is known only now.
    socklen_t length = sizeof address;
    ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    // Started last, because the thread uses _listen from its first moment.
    _acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters: the accept thread is joined before its socket is closed, so it cannot poll a
// closed descriptor, and after that no new connection can be added. A second call returns at once.
void HttpServer::Stop()
{
    if (_listen < 0)
        return;
    _stopping = true;
    _acceptThread.join();
    ::close(_listen);
    _listen = -1;
    // The list is moved out under the lock and joined without it. A connection thread may still
    // need the mutex in CountRequest, and joining while holding it would deadlock.
    std::list<Connection> connections;
    {
        std::lock_guard lock(_mutex);
        connections.swap(_connections);
    }
    for (Connection& c : connections)
        c.Thread.join();
}

void HttpServer::AcceptLoop()
{
    while (!_stopping)
    {
        pollfd p{_listen, POLLIN, 0};
        // The short timeout lets the loop see _stopping within about a tenth of a second when no
        // client comes.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(_mutex);
        for (auto it = _connections.begin(); it != _connections.end();)
        {
            // Finished threads are joined here, so the list does not grow over a long run. Done is
            // set as a thread's last step, so this join hardly waits.
            if (*it->Done)
            {
                it->Thread.join();
                it = _connections.erase(it);
            }
            else
                ++it;
        }
        // Owned by both the thread and the list entry, so neither depends on the other's lifetime.
        auto done = std::make_shared<std::atomic<bool>>(false);
        _connections.push_back({std::thread(
                                    [this, fd, done]
                                    {
                                        // Serve returns with the socket open on every path, so
                                        // this is the one place that closes it. Setting done comes
                                        // last, to mark a thread with no work left.
                                        Serve(fd);
                                        ::close(fd);
                                        *done = true;
                                    }),
                                done});
    }
}

// Counts from 1 for the path as sent, query included. A new tag in a fault path therefore starts a
// new count, which keeps tests apart.
int HttpServer::CountRequest(const std::string& path)
{
    std::lock_guard lock(_mutex);
    return ++_counts[path];
}

void HttpServer::Serve(int fd)
{
    Request request;
    if (!ReadRequest(fd, request))
        return;
    // Counted before the path is looked at, so a request for the statistics includes itself.
    ++_requests;
    if (request.Path == "/_stats")
        return Respond(fd, 200, "OK",
                       "{\"requests\": " + std::to_string(_requests.load()) +
                           ", \"bodyBytes\": " + std::to_string(_bodyBytes.load()) + "}\n",
                       "Content-Type: application/json\r\n");
    if (request.Path == "/_stats/reset")
    {
        // The reset clears its own request too, so the next statistics request reports 1. The
        // per-path counts are kept, so fault limits do not start over.
        _requests = 0;
        _bodyBytes = 0;
        return Respond(fd, 200, "OK", "{}\n");
    }
    if (request.Method != "GET" && request.Method != "HEAD")
        return Respond(fd, 405, "Method Not Allowed", "");

    const int count = CountRequest(request.Path);
    // The query is cut before decoding, so an encoded question mark stays part of the file name.
    std::string path = Decode(request.Path.substr(0, request.Path.find('?')));
    std::vector<Fault> faults;
    if (path.rfind("/_f/", 0) == 0)
    {
        // /_f/<tag>/<faults>/<file>
        auto tagEnd = path.find('/', 4);
        // In /_f/t1/drop=5/a.bin the tag ends at 6 and the faults end at 13, which leaves /a.bin
        // as the file. Without both slashes the request is refused.
        auto specEnd = tagEnd == std::string::npos ? std::string::npos : path.find('/', tagEnd + 1);
        if (specEnd == std::string::npos)
            return Respond(fd, 400, "Bad Request", "");
        // With a limit of 2 the first two requests for this path get the fault and the third is
        // served normally, so a client's retry can succeed.
        for (Fault& f : ParseFaults(path.substr(tagEnd + 1, specEnd - tagEnd - 1)))
            if (f.Limit == 0 || count <= f.Limit)
                faults.push_back(f);
        path = path.substr(specEnd);
    }
    // The first fault of a name wins. The pointer leads into faults, which must not change from
    // here on.
    auto fault = [&](const char* name) -> const Fault*
    {
        for (const Fault& f : faults)
            if (f.Name == name)
                return &f;
        return nullptr;
    };
    // Tested on the decoded path, so encoded dots are seen as well. The added slash makes a path
    // ending in /.. match.
    if ((path + "/").find("/../") != std::string::npos || path.find('\\') != std::string::npos)
        return Respond(fd, 400, "Bad Request", "");
    // Answered before the file is opened, so the file does not have to exist.
    if (const Fault* f = fault("status"))
        return Respond(fd, static_cast<int>(f->Value), "Injected", "injected failure\n");

    const std::string file = _root + path;
    int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    // Folders and other things that are not regular files give 404 as well.
    if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))
    {
        if (in >= 0)
            ::close(in);
        return Respond(fd, 404, "Not Found", "not found\n");
    }
    const long long size = info.st_size;
    std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(info.st_mtim.tv_sec) + "\"";
    // The count differs for every request of this path, so each answer seems to come from a
    // changed file.
    if (fault("etag-change"))
        etag = "\"v" + std::to_string(count) + "\"";

    long long start = 0;
    // end is the last byte itself, not one past it. An empty file has end -1 and so a length of 0.
    long long end = size - 1;
    bool ranged = false;
    auto rangeHeader = request.Headers.find("range");
    if (rangeHeader != request.Headers.end() && !fault("no-range"))
    {
        auto ifRange = request.Headers.find("if-range");
        // A client resuming a download sends the tag it saw. If that no longer matches, the range
        // is ignored and the whole file goes out with 200.
        bool validatorMatches = ifRange == request.Headers.end() || ifRange->second == etag;
        long long s = -1, e = -1;
        const std::string& r = rangeHeader->second;
        // Several ranges in one header are not supported and also get the whole file.
        if (validatorMatches && r.rfind("bytes=", 0) == 0 && r.find(',') == std::string::npos)
        {
            std::string spec = r.substr(6);
            auto dash = spec.find('-');
            // A dash at the front asks for the last bytes of a file; that form is left unhandled
            // and the whole file is sent.
            if (dash != std::string::npos && dash > 0)
            {
                s = std::atoll(spec.substr(0, dash).c_str());
                // With 1000 bytes, 200- runs from 200 to 999, which is 800 bytes.
                e = dash + 1 < spec.size() ? std::atoll(spec.substr(dash + 1).c_str()) : size - 1;
            }
            if (s >= 0)
            {
                // A start at or past the end cannot be met. The answer carries the real size so
                // that the client can correct itself.
                if (fault("range-416") || s >= size)
                {
                    ::close(in);
                    return Respond(fd, 416, "Range Not Satisfiable", "",
                                   "Content-Range: bytes */" + std::to_string(size) + "\r\nETag: " + etag +
                                       "\r\n");
                }
                start = s;
                // An end past the file is cut to its last byte.
                end = std::min(e, size - 1);
                ranged = true;
            }
        }
    }
    const long long length = end - start + 1;
    long long advertised = length;
    // For 1000 bytes, +10 announces 1010 and the client is left waiting for ten that never come,
    // while -10 announces 990 and sending stops there too. The result cannot go below zero.
    if (const Fault* f = fault("length"))
        advertised = f->Plus ? length + f->Value : std::max(0LL, length + f->Value);

    std::string head =
        std::string("HTTP/1.1 ") + (ranged ? "206 Partial Content" : "200 OK") + "\r\n" +
        "Content-Length: " + std::to_string(advertised) + "\r\nETag: " + etag +
        "\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
    if (ranged)
        head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                std::to_string(size) + "\r\n";
    head += "\r\n";
    // HEAD gets the same headers, including a false length, but none of the faults that act on the
    // body.
    if (!SendAll(fd, head.data(), head.size()) || request.Method == "HEAD")
    {
        ::close(in);
        return;
    }

    const Fault* drop = fault("drop");
    const Fault* truncate = fault("truncate");
    const Fault* flip = fault("flip");
    const Fault* stall = fault("stall");
    const Fault* slow = fault("slow");
    long long stopAt = end + 1; // absolute offset where sending ends
    // Offsets count from the start of the file, not of the answer. A drop at 500 in a range that
    // starts at 800 sends no body at all. When several of these faults are given, the earliest
    // stop wins.
    if (drop)
        stopAt = std::min(stopAt, std::max(start, static_cast<long long>(drop->Value)));
    if (truncate)
        stopAt = std::min(stopAt, std::max(start, static_cast<long long>(truncate->Value)));
    if (stall)
        stopAt = std::min(stopAt, std::max(start, static_cast<long long>(stall->Value)));
    if (fault("length") && !fault("length")->Plus)
        stopAt = std::min(stopAt, start + advertised);

    long long position = start;
    // flip and slow need the bytes in memory or in small portions, which sendfile does not offer.
    if (!flip && !slow)
    {
        // The fast path: the kernel copies the file.
        off_t offset = static_cast<off_t>(start);
        while (position < stopAt && !_stopping)
        {
            // sendfile moves offset on by itself. The limit of 4 MiB a call brings the loop back
            // to look at _stopping.
            ssize_t n = ::sendfile(fd, in, &offset,
                                   static_cast<std::size_t>(std::min<long long>(stopAt - position, 1 << 22)));
            if (n <= 0)
                break;
            position += n;
            _bodyBytes += static_cast<std::uint64_t>(n);
        }
    }
    else
    {
        std::vector<char> block(64 * 1024);
        ::lseek(in, static_cast<off_t>(start), SEEK_SET);
        auto began = std::chrono::steady_clock::now();
        while (position < stopAt && !_stopping)
        {
            std::size_t want = static_cast<std::size_t>(
                std::min<long long>(stopAt - position, static_cast<long long>(block.size())));
            // A twentieth of a second's bytes at a time, and at least one: slow=1000 reads 50
            // bytes per round.
            if (slow)
                want = std::min<std::size_t>(want, static_cast<std::size_t>(std::max(1LL, slow->Value / 20)));
            ssize_t n = ::read(in, block.data(), want);
            if (n <= 0)
                break;
            // The offset is in the file, so it falls into one block at most. A flip at 70000 in a
            // block that starts at 65536 inverts the byte at index 4464.
            if (flip && flip->Value >= position && flip->Value < position + n)
                block[static_cast<std::size_t>(flip->Value - position)] ^= 0xff;
            if (!SendAll(fd, block.data(), static_cast<std::size_t>(n)))
                break;
            position += n;
            _bodyBytes += static_cast<std::uint64_t>(n);
            if (slow)
            {
                // The due time comes from all the bytes sent since the start, so time spent in
                // sending is made up and the average rate holds.
                auto due = began + std::chrono::duration<double>(static_cast<double>(position - start) /
                                                                 static_cast<double>(slow->Value));
                // Sleeps in short pieces so that Stop does not have to wait for a slow transfer.
                while (std::chrono::steady_clock::now() < due && !_stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    ::close(in);
    // Only when something is left unsent; a stall past the end of the answer changes nothing.
    if (stall && position >= stopAt && position <= end)
    {
        // Hold the connection open and silent until the client hangs up.
        for (int i = 0; i < 600 && !_stopping; ++i)
        {
            // With a silent client the 600 rounds of 100 ms end the wait after about a minute. A
            // byte from the client is thrown away, while a closed or failed connection ends the
            // wait early.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
            {
                char c;
                if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0)
                    break;
            }
        }
        return;
    }
    // This is what sets drop apart from truncate: both stop early, but drop ends in a reset and
    // truncate in an ordinary close.
    if (drop && position <= end)
        Reset(fd);
}

} // namespace TestServer
