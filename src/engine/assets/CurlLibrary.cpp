#include "engine/assets/CurlLibrary.h"

#include <mutex>

#include <dlfcn.h>

namespace Engine::Assets::Detail
{

namespace
{
// The soname libcurl has kept since 7.16 (2006), whatever its version.
constexpr const char* LibraryFile = "libcurl.so.4";

// With bind, sets the table's pointers. The library is never closed: transfers on the network
// thread may run until the process ends.
bool OpenAndBind(const std::string& file, bool bind, std::string& error)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* why = dlerror();
        error = "cannot load " + file + ": " + (why ? why : "not found");
        return false;
    }
#define SP_CURL_BIND(name)                                                                                   \
    if (void* symbol = dlsym(handle, #name))                                                                 \
    {                                                                                                        \
        if (bind)                                                                                            \
            Curl::name = reinterpret_cast<decltype(Curl::name)>(symbol);                                     \
    }                                                                                                        \
    else                                                                                                     \
    {                                                                                                        \
        error = file + " has no function " #name;                                                            \
        return false;                                                                                        \
    }
    SP_CURL_FUNCTIONS(SP_CURL_BIND)
#undef SP_CURL_BIND
    return true;
}

struct LoadState
{
    std::once_flag Once;
    bool Loaded = false;
    std::string Error;
};

// Leaked on purpose: the network thread may still call into libcurl while statics are destroyed.
LoadState& State()
{
    static auto* state = new LoadState;
    return *state;
}
} // namespace

bool LoadCurl(std::string& error)
{
    LoadState& state = State();
    std::call_once(state.Once,
                   [&state]
                   {
                       std::string why;
                       if (!OpenAndBind(LibraryFile, true, why))
                           state.Error = "the network library could not be loaded (" + why + ")";
                       else if (const CURLcode code = Curl::curl_global_init(CURL_GLOBAL_DEFAULT);
                                code != CURLE_OK)
                           state.Error = std::string("the network library could not start: ") +
                                         Curl::curl_easy_strerror(code);
                       else
                           state.Loaded = true;
                   });
    if (!state.Loaded)
        error = state.Error;
    return state.Loaded;
}

bool ProbeCurlLibrary(const std::string& file, std::string& error)
{
    return OpenAndBind(file, false, error);
}

} // namespace Engine::Assets::Detail
