/*
 * Opens FFmpeg's shared libraries at run time and fills the Av table with their functions.
 * OpenAndBind does the work and can also just check that each function exists. StartLoadingFfmpeg
 * and LoadFfmpeg both go through Load and share its one LoadOnce, while ProbeFfmpegLibraries goes
 * around it and leaves the table alone.
 */
#include "engine/media/FfmpegLibrary.h"

#include "engine/core/RuntimeLibrary.h"
#include "engine/media/FfmpegUtil.h"
#include "engine/media/MediaLibraries.h"

#include <thread>

namespace Engine::Media::Detail
{

namespace
{
// Two macros are needed: the outer one lets a version macro expand to its number before # makes it
// text. A major of 57 gives "libavutil.so.57"; with # applied directly, the macro's name would end
// up in the file name.
#define SP_STRINGIFY_VERSION(major) #major
#define SP_LIBRARY_FILE(name, major) "lib" name ".so." SP_STRINGIFY_VERSION(major)

// Opens the files and finds every function of the table in one of them; with bind, sets the
// table's pointers.
bool OpenAndBind(const std::vector<std::string>& files, bool bind, std::string& error)
{
    Core::RuntimeLibrary libraries;
    if (!libraries.Open(files, error))
        return false;
// Expanded once for each function in the list; the first one not found ends the function with an
// error. Pointers bound before it keep their values, so the return value, not a null test, tells
// whether the table is usable.
#define SP_FFMPEG_BIND(name)                                                                                 \
    if (void* symbol = libraries.Find(#name))                                                                \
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

bool Load(std::string& error)
{
    // Leaked on purpose: a decoder thread may still call into FFmpeg while statics are destroyed.
    static auto* once = new Core::LoadOnce;
    return once->Run(
        [](std::string& why)
        {
            if (!OpenAndBind(FfmpegLibraryFiles(), true, why))
            {
                why = "the media libraries could not be loaded (" + why + ")";
                return false;
            }
            // Follows the binding because calls into FFmpeg go through the table.
            InstallFfmpegLog();
            return true;
        },
        error);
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
    // The detached thread captures nothing, so it does not depend on the caller's scope.
    std::thread(
        []
        {
            std::string error;
            Load(error); // the first open reports a failure
        })
        .detach();
}

bool LoadFfmpeg(std::string& error)
{
    return Load(error);
}

bool ProbeFfmpegLibraries(const std::vector<std::string>& files, std::string& error)
{
    // With bind false the symbols are looked up but no pointer in Av is written.
    return OpenAndBind(files, false, error);
}

} // namespace Engine::Media::Detail

void Engine::Media::StartLoadingMediaLibraries()
{
    Detail::StartLoadingFfmpeg();
}
