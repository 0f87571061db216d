#pragma once
// Outside libraries opened at run time instead of bound by the dynamic loader before main (the
// media library's FFmpeg, the asset library's libcurl): opened once, never closed, since their
// callers' threads may run until the process ends.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Engine::Core
{

// A set of library files opened in order, each found on the dynamic loader's search path.
class RuntimeLibrary
{
public:
    // False with "cannot load FILE: why" in error at the first file that does not open.
    bool Open(const std::vector<std::string>& files, std::string& error);
    // The symbol from the first library that has it; null when none does.
    void* Find(const char* name) const;

private:
    std::vector<void*> _handles;
};

// A load made once per process, whichever thread asks first; later callers wait for it and
// share its outcome. Meant to live to the end of the process (a leaked static).
class LoadOnce
{
public:
    // Runs `load` the first time (it returns false with the reason in its argument); true when
    // it succeeded, otherwise false with its reason in error, on this call and every later one.
    bool Run(const std::function<bool(std::string&)>& load, std::string& error);

private:
    std::once_flag _once;
    bool _loaded = false;
    std::string _error;
};

} // namespace Engine::Core
