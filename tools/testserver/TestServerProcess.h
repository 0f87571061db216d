#pragma once
// Starts sp_testserver as a child process on an ephemeral port of 127.0.0.1 and stops it
// when destroyed: what tests, the soak and the benchmarks use.
#include <string>
#include <sys/types.h>

namespace TestServer
{

class ServerProcess
{
public:
    // Starts the server at `executable` serving `root`; Ok() tells whether it is listening.
    ServerProcess(const std::string& executable, const std::string& root);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Ok() const { return _port > 0; }
    int Port() const { return _port; }
    const std::string& Error() const { return _error; }
    // http://127.0.0.1:<port>/_f/<tag>/<faults>/
    std::string BaseUrl(const std::string& tag, const std::string& faults = "none") const;
    void Stop();

private:
    pid_t _pid = -1;
    int _port = 0;
    std::string _error;
};

} // namespace TestServer
