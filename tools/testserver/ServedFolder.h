#pragma once
// A folder served by scripts/serve-content (nginx) on a free port of 127.0.0.1 for the life of
// the object, stopped as Ctrl-C stops it. Url() is empty when nginx could not start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace TestServer
{

class ServedFolder
{
public:
    ServedFolder(const std::filesystem::path& serveContentScript, const std::filesystem::path& folder)
    {
        const std::string script = serveContentScript.string();
        const std::string root = folder.string();
        int out[2];
        if (::pipe(out) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(script.c_str(), script.c_str(), root.c_str(), "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // "serving DIR at http://127.0.0.1:PORT/" once nginx listens; nothing when it cannot.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        if (const auto at = line.find(" at "); at != std::string::npos)
            _url = line.substr(at + 4);
    }
    ~ServedFolder()
    {
        if (_pid > 0)
        {
            ::kill(_pid, SIGINT);
            int status = 0;
            ::waitpid(_pid, &status, 0);
        }
    }
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    const std::string& Url() const { return _url; }

private:
    pid_t _pid = -1;
    std::string _url;
};

} // namespace TestServer
