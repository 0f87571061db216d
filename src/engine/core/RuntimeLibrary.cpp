/*
 * Opens shared libraries through the system loader and looks symbols up across them in opening
 * order; a separate once-guard lets many threads share one load and its outcome.
 */
#include "engine/core/RuntimeLibrary.h"

#if defined(__unix__)
#include <dlfcn.h>
#endif

namespace Engine::Core
{

bool RuntimeLibrary::Open(const std::vector<std::string>& files, std::string& error)
{
    for (const std::string& file : files)
    {
#if defined(__unix__)
        // RTLD_NOW resolves undefined functions here, so a broken library fails in Open and not at
        // a first call.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = handle ? nullptr : dlerror();
#else
        void* handle = nullptr;
        const char* why = "libraries are not opened at run time on this platform";
#endif
        if (!handle)
        {
            error = "cannot load " + file + ": " + (why ? why : "not found");
            return false;
        }
        _handles.push_back(handle);
    }
    return true;
}

void* RuntimeLibrary::Find(const char* name) const
{
#if defined(__unix__)
    for (void* handle : _handles)
        if (void* symbol = dlsym(handle, name))
            return symbol;
#else
    (void)name;
#endif
    return nullptr;
}

bool LoadOnce::Run(const std::function<bool(std::string&)>& load, std::string& error)
{
    // Later callers block here until load returns, so both fields are written before anyone reads
    // them.
    std::call_once(_once, [&] { _loaded = load(_error); });
    if (!_loaded)
        error = _error;
    return _loaded;
}

} // namespace Engine::Core
