/*
 * Opens libcurl at run time and fills the table of function pointers that the asset code calls
 * through. LoadCurl binds the table and then starts the library inside a run-once guard, so its
 * callers may use the pointers only after it has returned true. ProbeCurlLibrary looks up the same
 * list of names and leaves the table alone.
 */
#include "engine/assets/CurlLibrary.h"

#include "engine/core/RuntimeLibrary.h"

namespace Engine::Assets::Detail
{

namespace
{
// The soname libcurl has kept since 7.16 (2006), whatever its version.
constexpr const char* LibraryFile = "libcurl.so.4";

// With bind, sets the table's pointers.
bool OpenAndBind(const std::string& file, bool bind, std::string& error)
{
    Core::RuntimeLibrary library;
    if (!library.Open({file}, error))
        return false;
#define SP_CURL_BIND(name)                                                                                   \
    if (void* symbol = library.Find(#name))                                                                  \
    {                                                                                                        \
        if (bind)                                                                                            \
            Curl::name = reinterpret_cast<decltype(Curl::name)>(symbol);                                     \
    }                                                                                                        \
    else                                                                                                     \
    {                                                                                                        \
        error = file + " has no function " #name;                                                            \
        return false;                                                                                        \
    }
    // Expands to one lookup per listed function and returns at the first one missing. Pointers
    // bound before that stay set, so callers must go by the return value and not by a pointer
    // being non-null.
    SP_CURL_FUNCTIONS(SP_CURL_BIND)
#undef SP_CURL_BIND
    return true;
}
} // namespace

bool LoadCurl(std::string& error)
{
    // Leaked on purpose: the network thread may still call into libcurl while statics are destroyed.
    static auto* once = new Core::LoadOnce;
    return once->Run(
        [](std::string& why)
        {
            if (!OpenAndBind(LibraryFile, true, why))
            {
                why = "the network library could not be loaded (" + why + ")";
                return false;
            }
            // Must come after the binding, because this call and curl_easy_strerror below both go
            // through the table.
            if (const CURLcode code = Curl::curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            {
                why = std::string("the network library could not start: ") + Curl::curl_easy_strerror(code);
                return false;
            }
            return true;
        },
        error);
}

bool ProbeCurlLibrary(const std::string& file, std::string& error)
{
    return OpenAndBind(file, false, error);
}

} // namespace Engine::Assets::Detail
