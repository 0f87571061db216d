/*
 * Launches the server executable as a child process and learns its port through a pipe on the
 * child's standard output. The constructor blocks until a full line arrives, the output closes or
 * about 20 seconds pass; on failure it leaves a message in _error and no child running. The
 * destructor goes through Stop, which ends and reaps the child.
 */
#include "TestServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TestServer
{

ServerProcess::ServerProcess(const std::string& executable, const std::string& root)
{
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 copy on its stdout stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        _error = std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> args = {executable, "--root", root, "--port", "0"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&_pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    // With the parent's write end closed, read returns 0 if the child exits early.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0)
    {
        _error = "cannot start " + executable + ": " + std::strerror(rc);
        _pid = -1;
        ::close(pipeFds[0]);
        return;
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        // The 200 ms poll lets the loop recheck the deadline while the child is silent.
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[64];
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // "PORT 40123\n" gives 40123; other output leaves _port at 0.
    if (line.rfind("PORT ", 0) == 0)
        _port = std::atoi(line.c_str() + 5);
    if (_port <= 0)
    {
        _error = "the test server did not report its port";
        Stop();
    }
}

ServerProcess::~ServerProcess()
{
    Stop();
}

std::string ServerProcess::BaseUrl(const std::string& tag, const std::string& faults) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + "/_f/" + tag + "/" + faults + "/";
}

void ServerProcess::Stop()
{
    // Makes repeated calls harmless, and kill(-1) would signal every process it may.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    // Allows 100 waits of 50 ms, about 5 seconds, before SIGKILL.
    for (int i = 0; i < 100; ++i)
    {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid)
        {
            _pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
}

} // namespace TestServer
