#include "engine/media/FfmpegLibrary.h"

#include "engine/media/AudioClip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine::Media;

// The media library finds FFmpeg at run time: a library or a function missing must come back as
// a reason naming it, never as a null pointer called later.
TEST(FfmpegLibrary, LibrariesThatCannotBeUsedAreNamedInTheError)
{
    const std::vector<std::string> real = Detail::FfmpegLibraryFiles();
    ASSERT_EQ(real.size(), 5u);
    struct Case
    {
        const char* What;
        std::vector<std::string> Files;
        const char* Expected; // in the error; null when the probe succeeds
    };
    const Case cases[] = {
        {"the libraries the headers were built for", real, nullptr},
        {"one of them missing", {real[0], "libavcodec.so.1", real[4]}, "cannot load libavcodec.so.1"},
        {"a library without the functions", {"libm.so.6"}, "have no function av_buffer_create"},
        {"none at all", {}, "have no function av_buffer_create"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        std::string error;
        const bool ok = Detail::ProbeFfmpegLibraries(c.Files, error);
        if (!c.Expected)
        {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.Expected), std::string::npos) << error;
    }
}

TEST(FfmpegLibrary, LoadingOnAThreadAndAFileOpenedMeanwhileMeetOnTheSameTable)
{
    // The player starts the load as it starts; whatever opens a file first waits for it.
    Detail::StartLoadingFfmpeg();
    const AudioClipLoadResult missing = LoadAudioClip("/nonexistent/sound.wav");
    EXPECT_FALSE(missing.Clip);
    EXPECT_NE(missing.Error.find("no such file"), std::string::npos) << missing.Error;
    std::string error;
    ASSERT_TRUE(Detail::LoadFfmpeg(error)) << error;
    EXPECT_NE(Detail::Av::avcodec_open2, nullptr);
    EXPECT_NE(Detail::Av::sws_scale, nullptr);
    EXPECT_TRUE(Detail::LoadFfmpeg(error)); // a second call finds it loaded
}
