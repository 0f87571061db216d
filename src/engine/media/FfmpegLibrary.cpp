#include "engine/media/FfmpegLibrary.h"

#include "engine/media/FfmpegUtil.h"
#include "engine/media/MediaLibraries.h"

#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace Engine::Media::Detail
{

namespace
{
#define SP_STRINGIFY_VERSION(major) #major
#define SP_LIBRARY_FILE(name, major) "lib" name ".so." SP_STRINGIFY_VERSION(major)

// Opens each file in order and finds every function of the table in one of them; with
// bind, sets the table's pointers. Opened libraries are never closed: decoders on other
// threads may run until the process ends.
bool OpenAndBind(const std::vector<std::string>& files, bool bind, std::string& error)
{
    std::vector<void*> handles;
    for (const std::string& file : files)
    {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            const char* why = dlerror();
            error = "cannot load " + file + ": " + (why ? why : "not found");
            return false;
        }
        handles.push_back(handle);
    }
    auto find = [&handles](const char* name) -> void*
    {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name))
                return symbol;
        return nullptr;
    };
#define SP_FFMPEG_BIND(name)                                                                                 \
    if (void* symbol = find(#name))                                                                          \
    {                                                                                                        \
        if (bind)                                                                                            \
            Av::name = reinterpret_cast<decltype(Av::name)>(symbol);                                         \
    }                                                                                                        \
    else                                                                                                     \
    {                                                                                                        \
        error = "the FFmpeg libraries have no function " #name;                                              \
        return false;                                                                                        \
    }
    SP_FFMPEG_FUNCTIONS(SP_FFMPEG_BIND)
#undef SP_FFMPEG_BIND
    return true;
}

struct LoadState
{
    std::once_flag Once;
    bool Loaded = false;
    std::string Error;
};

// Leaked on purpose: a decoder thread may still call into FFmpeg while statics are destroyed.
LoadState& State()
{
    static auto* state = new LoadState;
    return *state;
}

void LoadOnce()
{
    LoadState& state = State();
    std::call_once(state.Once,
                   [&state]
                   {
                       std::string error;
                       if (!OpenAndBind(FfmpegLibraryFiles(), true, error))
                       {
                           state.Error = "the media libraries could not be loaded (" + error + ")";
                           return;
                       }
                       InstallFfmpegLog();
                       state.Loaded = true;
                   });
}
} // namespace

std::vector<std::string> FfmpegLibraryFiles()
{
    // Dependencies first, so each later one finds what it needs already in.
    return {SP_LIBRARY_FILE("avutil", LIBAVUTIL_VERSION_MAJOR),
            SP_LIBRARY_FILE("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
            SP_LIBRARY_FILE("swscale", LIBSWSCALE_VERSION_MAJOR),
            SP_LIBRARY_FILE("avcodec", LIBAVCODEC_VERSION_MAJOR),
            SP_LIBRARY_FILE("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

void StartLoadingFfmpeg()
{
    std::thread(LoadOnce).detach();
}

bool LoadFfmpeg(std::string& error)
{
    LoadOnce();
    if (!State().Loaded)
        error = State().Error;
    return State().Loaded;
}

bool ProbeFfmpegLibraries(const std::vector<std::string>& files, std::string& error)
{
    return OpenAndBind(files, false, error);
}

} // namespace Engine::Media::Detail

void Engine::Media::StartLoadingMediaLibraries()
{
    Detail::StartLoadingFfmpeg();
}
