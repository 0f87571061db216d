/*
 * Checks sources, clips and backends by what can be measured. The LoopbackAudio tests step a
 * fixed-rate World whose frames render the mix into memory, note moments with Now() and then
 * measure the captured samples around them with Mix. The loading tests open media files, or WAV
 * files put together here chunk by chunk, and compare samples or error text. The rest run without
 * the loopback, on the default output or on a null backend that keeps time by a clock. A backend
 * serves sources through the World's service, so it has to outlive that World.
 */
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/media/AudioBackend.h"
#include "engine/media/AudioClip.h"
#include "engine/media/AudioSource.h"
#include "engine/media/TestMedia.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>

using namespace Engine::Core;
using namespace Engine::Media;

namespace
{

// The mix of the left channel between two moments of the capture.
struct Mix
{
    // A reference, not a copy: a Mix must not outlive the samples it was made from.
    const std::vector<float>& Samples;
    int Rate;

    // The samples are interleaved stereo, so frame i has its left value at 2 * i and there are
    // half as many frames as floats.
    std::size_t Frames() const { return Samples.size() / 2; }
    // Root mean square between two moments in seconds; at 48000 Hz, 0.05 becomes frame 2400. The
    // end is cut to what was captured, and an empty range gives 0, which a check for silence would
    // also accept, so the range must lie inside the capture. `from` must not be negative, as it is
    // converted to an unsigned index.
    float Rms(double from, double to) const
    {
        const auto a = static_cast<std::size_t>(from * Rate);
        const auto b = std::min(Frames(), static_cast<std::size_t>(to * Rate));
        if (b <= a)
            return 0.0f;
        double sum = 0.0;
        for (std::size_t i = a; i < b; ++i)
            sum += static_cast<double>(Samples[2 * i]) * Samples[2 * i];
        return static_cast<float>(std::sqrt(sum / static_cast<double>(b - a)));
    }
    // Seconds of the first sample louder than the threshold at or after `from`; -1 if none.
    double FirstSound(double from = 0.0, float threshold = 0.01f) const
    {
        for (auto i = static_cast<std::size_t>(from * Rate); i < Frames(); ++i)
            if (std::fabs(Samples[2 * i]) > threshold)
                return static_cast<double>(i) / Rate;
        return -1.0;
    }
    // Seconds just after the last loud sample; 0 if none.
    double LastSound(float threshold = 0.01f) const
    {
        // The test runs before the decrement, so the body sees Frames() - 1 down to 0 and the
        // unsigned index ends the loop without wrapping. An empty capture skips it.
        for (std::size_t i = Frames(); i-- > 0;)
            if (std::fabs(Samples[2 * i]) > threshold)
                return static_cast<double>(i + 1) / Rate;
        return 0.0;
    }
};

// A world on the fixed 60 Hz step whose frames render the OpenAL loopback mix.
class LoopbackAudio : public ::testing::Test
{
protected:
    // A machine without the loopback skips the test instead of failing it. TearDown still runs
    // after a skip, with _world null, which reset() accepts.
    void SetUp() override
    {
        std::string error;
        _backend = OpenAlAudioBackend::OpenLoopback(error);
        if (!_backend)
            GTEST_SKIP() << "no OpenAL loopback: " << error;
        _world = std::make_unique<World>(ClockMode::FixedStep, 1.0f / 60.0f);
        _world->SetService<IAudioBackend>(_backend.get());
        // Ties the mixing to the world's frames: stepping 30 frames adds half a second to the
        // capture, however long that takes in real time.
        _backend->RenderWith(*_world);
        _scene = &_world->CreateScene("Audio");
    }
    // The world goes first, while the backend its sources play on still exists.
    void TearDown() override { _world.reset(); }

    // Each call adds another object to the same scene. The world owns the source, and earlier ones
    // stay there until the world goes.
    AudioSource& NewSource(std::shared_ptr<AudioClip> clip)
    {
        auto& source = _scene->CreateObject("Source").AddComponent<AudioSource>();
        source.SetClip(std::move(clip));
        return source;
    }
    Mix Captured() const { return {_backend->Captured(), _backend->SampleRate()}; }
    // Seconds of sound rendered so far: where the next Play shows up in the capture.
    double Now() const
    {
        return static_cast<double>(_backend->Captured().size() / 2) / _backend->SampleRate();
    }

    // Declared before _world so that, even without TearDown, it would be destroyed after it; the
    // world has just a raw pointer to it.
    std::unique_ptr<OpenAlAudioBackend> _backend;
    std::unique_ptr<World> _world;
    Scene* _scene = nullptr;
};

TEST_F(LoopbackAudio, SineSoundsAtTheSourceVolumeFromPlayUntilStop)
{
    AudioSource& source = NewSource(AudioClip::Sine("tone", 440.0f, 5.0f, 0.5f));
    source.SetVolume(1.0f);
    // Ten frames, a sixth of a second, of silence before Play, so that the start of the sound can
    // be told from the start of the capture.
    _world->StepFrames(10);
    // Each moment is read just before the call it belongs to, because what the next frames render
    // is added from there on.
    const double playedAt = Now();
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    _world->StepFrames(30);
    const double halvedAt = Now();
    source.SetVolume(0.5f);
    _world->StepFrames(30);
    const double stoppedAt = Now();
    source.Stop();
    EXPECT_FALSE(source.IsPlaying());
    _world->StepFrames(30);

    Mix mix = Captured();
    EXPECT_LT(mix.Rms(0.0, playedAt), 1e-4f) << "silent before Play";
    EXPECT_NEAR(mix.FirstSound(), playedAt, 0.002) << "starts when Play is called";
    // The first 50 ms after each change are left out, so the start of the tone and the move to the
    // new volume do not count. Each stretch is 30 frames, which leaves 0.45 s to measure.
    const float full = mix.Rms(playedAt + 0.05, halvedAt);
    const float half = mix.Rms(halvedAt + 0.05, stoppedAt);
    // A centred mono source reaches each ear at the same gain; the sine's own RMS is 0.5/sqrt(2).
    EXPECT_GT(full, 0.2f);
    // The upper limit is 0.354 + 0.01, about 0.364. The gain of a centred source is left open
    // between that and 0.2.
    EXPECT_LT(full, 0.5f / std::sqrt(2.0f) + 0.01f);
    // The ratio cancels that unknown gain, so it can be held to a tighter limit than either
    // loudness.
    EXPECT_NEAR(half / full, 0.5f, 0.02f) << "loudness follows the volume";
    EXPECT_NEAR(mix.LastSound(), stoppedAt, 0.01) << "stops with Stop";
}

TEST_F(LoopbackAudio, ClipEndsOnItsOwnUnlessLooping)
{
    struct Case
    {
        bool Loop;
        bool PlayingAfterOneSecond;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.Loop ? "looping" : "once");
        // Now() is worked out from the captured samples, so clearing them also moves it; `start`
        // has to be read afterwards.
        _backend->ClearCaptured();
        AudioSource& source = NewSource(AudioClip::Sine("short", 300.0f, 0.25f));
        source.SetLoop(c.Loop);
        const double start = Now();
        source.Play();
        // Four times the clip's 0.25 s. Once through, the sound must end a quarter of a second in;
        // looping, the window from 0.8 to 0.95 s falls in the fourth pass.
        _world->StepSeconds(1.0);
        EXPECT_EQ(source.IsPlaying(), c.PlayingAfterOneSecond);
        Mix mix = Captured();
        if (c.Loop)
            EXPECT_GT(mix.Rms(start + 0.8, start + 0.95), 0.1f);
        else
            EXPECT_NEAR(mix.LastSound(), start + 0.25, 0.01);
        // The source stays in the scene after its case, and one left looping would sound in any
        // later capture.
        source.Stop();
    }
}

TEST_F(LoopbackAudio, PauseKeepsThePlaceAndStopRewinds)
{
    AudioSource& source = NewSource(AudioClip::Sine("tone", 440.0f, 3.0f));
    source.UnPause(); // nothing to resume: stays stopped
    EXPECT_FALSE(source.IsPlaying());
    source.Play();
    _world->StepSeconds(0.5);
    source.Pause();
    // The place is kept to compare with, since the exact value after 30 frames may be a little off
    // 0.5.
    const float pausedAt = source.Time();
    EXPECT_NEAR(pausedAt, 0.5f, 0.02f);
    EXPECT_TRUE(source.IsPaused());
    const double silentFrom = Now();
    _world->StepSeconds(0.5);
    // Half a second has gone by in the world, yet the place must be the same, not just close.
    EXPECT_FLOAT_EQ(source.Time(), pausedAt);
    // Skips 20 ms after the pause, room for the end of the tone to fade out.
    EXPECT_LT(Captured().Rms(silentFrom + 0.02, Now()), 1e-4f);
    source.UnPause();
    _world->StepSeconds(0.25);
    EXPECT_NEAR(source.Time(), pausedAt + 0.25f, 0.02f);
    source.Stop();
    // Stop gives up the place, unlike Pause, which is why the UnPause after it has nothing to
    // resume.
    EXPECT_FLOAT_EQ(source.Time(), 0.0f);
    source.UnPause();
    EXPECT_FALSE(source.IsPlaying());
    source.Play(); // from the start again
    _world->StepSeconds(0.1);
    // Going on from the old place would give about 0.85 here, not 0.1.
    EXPECT_NEAR(source.Time(), 0.1f, 0.02f);
}

TEST_F(LoopbackAudio, MutedSourceIsSilentButKeepsTime)
{
    AudioSource& source = NewSource(AudioClip::Sine("tone", 440.0f, 2.0f));
    source.SetMute(true);
    source.Play();
    _world->StepSeconds(0.5);
    EXPECT_TRUE(source.IsPlaying());
    // Muting takes away the sound, not the time: the clip runs on as if it were heard.
    EXPECT_NEAR(source.Time(), 0.5f, 0.02f);
    EXPECT_LT(Captured().Rms(0.0, Now()), 1e-4f);
    const double unmutedAt = Now();
    source.SetMute(false);
    _world->StepSeconds(0.25);
    // The tone comes back in the middle of the clip without another Play.
    EXPECT_GT(Captured().Rms(unmutedAt + 0.05, Now()), 0.1f);
}

TEST_F(LoopbackAudio, StreamPlaysWhatIsQueuedAndResumesAfterStarving)
{
    AudioSource& source = _scene->CreateObject("Stream").AddComponent<AudioSource>();
    // From here on the source plays what is queued instead of a clip, read as mono at 48000 Hz. A
    // chunk of 0.2 s is 9600 samples at that rate.
    source.BeginStream(48000, 1);
    auto tone = AudioClip::Sine("chunk", 500.0f, 0.2f);
    source.QueueStream(tone->Samples());
    source.Play();
    _world->StepSeconds(0.5); // starved after 0.2 s
    // The position counts sound played, not time passed: 0.5 s have gone by but just 0.2 s were
    // queued.
    EXPECT_NEAR(source.StreamPosition(), 0.2, 0.01);
    EXPECT_TRUE(source.IsPlaying()) << "a starved stream still counts as playing";
    const double refill = Now();
    // No second Play: new samples alone must start the sound again, right at the refill.
    source.QueueStream(tone->Samples());
    _world->StepSeconds(0.1);
    EXPECT_NEAR(Captured().FirstSound(refill), refill, 0.002);
    // 0.2 s before the gap and 0.1 s after it; the 0.3 s of starving are left out.
    EXPECT_NEAR(source.StreamPosition(), 0.3, 0.01);
}

TEST(AudioClipLoad, ReadsCommonFormats)
{
    struct Case
    {
        std::string Path;
        std::string Name;
        int Channels;
        float Length;
    };
    // The clip's name is expected to be the file name without folder or extension.
    const std::vector<Case> cases = {
        {TestMedia::WavFile(), "tone", 2, 0.5f},        {TestMedia::OggFile(), "tone", 1, 0.75f},
        {TestMedia::Mp3File(), "tone", 1, 1.0f},        {TestMedia::AudioOnlyFile(), "audio-only", 1, 1.0f},
        {TestMedia::CounterClip(), "counter", 1, 3.0f}, // the sound of a video file
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Path);
        AudioClipLoadResult result = LoadAudioClip(c.Path);
        ASSERT_TRUE(result.Clip) << result.Error;
        EXPECT_EQ(result.Clip->Name(), c.Name);
        EXPECT_EQ(result.Clip->Channels(), c.Channels);
        // The tolerance leaves room for the padding that lossy formats add around the sound.
        EXPECT_NEAR(result.Clip->Length(), c.Length, 0.06f);
        // Not silence: a decoder that returned zeros would pass the length check.
        int peak = 0;
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        for (std::int16_t s : result.Clip->Samples())
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 2000);
    }
}

TEST(AudioClipLoad, BadFilesGiveAReasonNotAClip)
{
    struct Case
    {
        std::string Path;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {TestMedia::MissingFile(), "no such file"},
        {TestMedia::EmptyFile(), "empty"},
        {TestMedia::GarbageFile(), ""},
        {TestMedia::TextFile(), ""},
        {TestMedia::ShortSilentClip(), "no audio stream"},
        {TestMedia::TruncatedClip(), ""},
        {"/tmp", "not a regular file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Path);
        AudioClipLoadResult result = LoadAudioClip(c.Path);
        EXPECT_FALSE(result.Clip);
        // Whatever the reason, the message has to name the file, so that a log line is enough to
        // find it.
        EXPECT_NE(result.Error.find(c.Path), std::string::npos) << result.Error;
        EXPECT_NE(result.Error.find(c.Reason), std::string::npos) << result.Error;
    }
}

namespace
{
// A WAV file's bytes: RIFF header, the chunks given, in order.
struct WavChunk
{
    // Written as it stands; four characters are what a RIFF reader expects.
    std::string Id;
    std::string Bytes;
    std::optional<std::uint32_t> Size = {}; // the size field, when it lies
};
// Lowest byte first, as RIFF stores numbers: Le(0x1234, 2) gives the bytes 34 12. At most 4 bytes
// may be asked for, since a 32-bit value cannot be shifted further.
std::string Le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}
// The 16-byte body of a "fmt " chunk. Byte rate and frame size are derived so that they agree: 2
// channels of 16 bits make 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
std::string FormatChunk(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits)
{
    const unsigned align = channels * bits / 8;
    return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) + Le(bits, 2);
}
// WAVE_FORMAT_EXTENSIBLE, as FFmpeg writes for samples wider than 16 bits.
std::string ExtensibleFormatChunk(unsigned subformat, unsigned channels, std::uint32_t rate, unsigned bits)
{
    // The 22 is the size of what follows it: 2 + 4 + 2 + 14 bytes. The real encoding moves to the
    // subformat, as the tag field now just says "extensible". The last string needs its length
    // given because it contains zero bytes.
    return FormatChunk(0xfffe, channels, rate, bits) + Le(22, 2) + Le(bits, 2) +
           Le(channels == 1 ? 4 : 3, 4) + Le(subformat, 2) +
           std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
}
std::string Samples32(const std::vector<std::int32_t>& samples)
{
    std::string out;
    for (std::int32_t s : samples)
        out += Le(static_cast<std::uint32_t>(s), 4);
    return out;
}
std::string Samples16(const std::vector<std::int16_t>& samples)
{
    std::string out;
    for (std::int16_t s : samples)
        out += Le(static_cast<std::uint16_t>(s), 2);
    return out;
}
// Puts the chunks into a file in the test's temporary folder and returns its path. An earlier file
// of the same name is overwritten, so each caller numbers its names.
std::string WriteWav(const std::string& name, const std::vector<WavChunk>& chunks)
{
    std::string body = "WAVE";
    for (const WavChunk& c : chunks)
    {
        // Writes the claimed size if the chunk has one, else the true size.
        body += c.Id + Le(c.Size.value_or(static_cast<std::uint32_t>(c.Bytes.size())), 4) + c.Bytes;
        // RIFF chunks start at even offsets: "abc" is stored with size 3 but takes 4 bytes. A
        // chunk with a claimed size gets no pad byte, so a file cut short ends exactly where its
        // bytes do.
        if (c.Bytes.size() % 2 && !c.Size)
            body += '\0';
    }
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a caller opens it. The RIFF size covers "WAVE" and all chunks but not the 8 bytes
    // before them.
    std::ofstream(path, std::ios::binary) << "RIFF" << Le(static_cast<std::uint32_t>(body.size()), 4) << body;
    return path;
}
} // namespace

// PCM WAV at 16 or 32 bits is read as it stands; the samples must be the file's, whatever chunks come
// around them and however the data chunk's size field is wrong. Other encodings go to FFmpeg
// and must still come out as 16-bit.
TEST(AudioClipLoad, PcmWavGivesTheFileSamplesExactly)
{
    // Covers both ends of the 16-bit range. In the stereo list left and right have opposite signs,
    // so swapped channels would show.
    const std::vector<std::int16_t> mono = {0, 1000, -1000, 32767, -32768, 7};
    const std::vector<std::int16_t> stereo = {1, -1, 2, -2, 3, -3};
    struct Case
    {
        const char* What;
        std::vector<WavChunk> Chunks;
        int Rate;
        int Channels;
        std::vector<std::int16_t> Expected;
    };
    // The expected samples can be worked out by hand. 32-bit values lose their low 16 bits:
    // 0x12345678 becomes 0x1234, 65536 becomes 1, and -1 stays -1, where dividing by 65536 would
    // give 0. 8-bit samples are unsigned around 0x80, so 0xc0 is 64 steps up, or 64 * 256. The
    // file cut short holds 13 bytes while claiming 4096: three whole frames of 4 bytes are kept
    // and the odd byte is dropped. A claimed size of 0xffffffff likewise means reading to the end
    // of the file.
    const std::vector<Case> cases = {
        {"mono", {{"fmt ", FormatChunk(1, 1, 22050, 16)}, {"data", Samples16(mono)}}, 22050, 1, mono},
        {"stereo after a tag and an odd-sized chunk with its pad byte",
         {{"LIST", "INFOISFT"},
          {"fmt ", FormatChunk(1, 2, 48000, 16)},
          {"junk", "abc"},
          {"data", Samples16(stereo)}},
         48000,
         2,
         stereo},
        {"a data size past the end of a file cut short mid-frame",
         {{"fmt ", FormatChunk(1, 2, 44100, 16)}, {"data", Samples16(stereo) + "x", 4096}},
         44100,
         2,
         stereo},
        {"a streamed file's data size",
         {{"fmt ", FormatChunk(1, 1, 8000, 16)}, {"data", Samples16(mono), 0xffffffffu}},
         8000,
         1,
         mono},
        {"32-bit PCM keeps the top 16 bits",
         {{"fmt ", FormatChunk(1, 1, 48000, 32)},
          {"data", Samples32({0x12345678, -1, INT32_MIN, 0x7fffffff})}},
         48000,
         1,
         {0x1234, -1, -32768, 32767}},
        {"32-bit PCM in the extensible format",
         {{"fmt ", ExtensibleFormatChunk(1, 2, 48000, 32)},
          {"fact", Le(2, 4)},
          {"data", Samples32({65536, -65536, 0, 131072})}},
         48000,
         2,
         {1, -1, 0, 2}},
        {"extensible 32-bit float, through FFmpeg",
         {{"fmt ", ExtensibleFormatChunk(3, 1, 48000, 32)}, {"data", Le(0x3f000000, 4) + Le(0xbf000000, 4)}},
         48000,
         1,
         {16384, -16384}},
        {"8-bit PCM, through FFmpeg",
         {{"fmt ", FormatChunk(1, 1, 8000, 8)}, {"data", std::string("\x80\xc0\x40\x80", 4)}},
         8000,
         1,
         {0, 64 * 256, -64 * 256, 0}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        const std::string path = WriteWav("pcm-" + std::to_string(index++) + ".wav", c.Chunks);
        AudioClipLoadResult result = LoadAudioClip(path);
        ASSERT_TRUE(result.Clip) << result.Error;
        // index was already raised when the path was made, hence the - 1.
        EXPECT_EQ(result.Clip->Name(), "pcm-" + std::to_string(index - 1));
        EXPECT_EQ(result.Clip->SampleRate(), c.Rate);
        EXPECT_EQ(result.Clip->Channels(), c.Channels);
        // Equality for the whole list: a dropped, added or rounded sample fails the case.
        EXPECT_EQ(result.Clip->Samples(), c.Expected);
    }
}

TEST(AudioClipLoad, WavWithoutSamplesGivesAReason)
{
    // Each file has a proper RIFF start, so the loader gets as far as the chunks before it finds
    // nothing to play.
    const std::vector<std::vector<WavChunk>> files = {
        {{"fmt ", FormatChunk(1, 2, 48000, 16)}, {"data", ""}},           // nothing in its data
        {{"data", Samples16({1, 2, 3, 4})}},                              // no format before the data
        {{"fmt ", FormatChunk(1, 2, 48000, 16)}, {"LIST", "", 1u << 30}}, // a chunk claiming a gigabyte
    };
    int index = 0;
    for (const auto& chunks : files)
    {
        const std::string path = WriteWav("no-samples-" + std::to_string(index++) + ".wav", chunks);
        SCOPED_TRACE(path);
        AudioClipLoadResult result = LoadAudioClip(path);
        EXPECT_FALSE(result.Clip);
        EXPECT_NE(result.Error.find(path), std::string::npos) << result.Error;
    }
}

// An 86-byte WAV (found by fuzz_media_probe) whose INFO tag claims 1.7 GB: FFmpeg allocated
// and zeroed the whole tag before finding the file too short, taking the process past 2 GB.
TEST(AudioClipLoad, ATagClaimingGigabytesCostsNoGigabytes)
{
    static const unsigned char Wav[] = {
        'R',  'I',  'F',  'F',  0x86, 0x06, 0,    0,    'W', 'A', 'V',  'E',  'f', 'm', 't',  ' ', 0x10, 0,
        0,    0,    0x01, 0,    0x01, 0,    0x40, 0x1d, 0,   0,   0x80, 0x3e, 0,   0,   0x02, 0,   0x10, 0,
        'L',  'I',  'S',  'T',  0x1a, 0,    0,    0x6c, 'I', 'N', 'F',  'O',  'I', 'S', 'F',  'T', 0x0e, 0,
        0x4c, 0x66, 0,    'a',  0,    'v',  '5',  '9',  '.', '2', '7',  '.',  '1', '0', '0',  0,   'd',  'a',
        't',  'a',  0x40, 0x06, 0,    0,    0,    0,    0,   0,   'k',  '[',  'C', 'O', 'L',  'F'};
    const std::string path = ::testing::TempDir() + "huge-tag.wav";
    // Written by length, since the bytes include zeros that would end a C string.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Wav), sizeof Wav);
    // The peak never goes down, so the difference between the two readings is what loading added
    // to the highest use so far. The limit below, 1L << 20 KiB, is 1 GiB.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    AudioClipLoadResult result = LoadAudioClip(path);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_FALSE(result.Clip);
    EXPECT_NE(result.Error.find(path), std::string::npos) << result.Error;
    // ru_maxrss is the process's peak in KiB: the open may take FFmpeg's allocation bound
    // (256 MiB), never the gigabytes the tag claims.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 1L << 20);
}

// At once, or opened on a thread of its own and installed later: the same service and line.
TEST(AudioWithoutDevice, DefaultOutputNeverThrowsAndSaysWhatItUses)
{
    for (const bool ahead : {false, true})
    {
        SCOPED_TRACE(ahead ? "opened ahead" : "opened at once");
        ScopedLogCapture log;
        World world;
        IAudioBackend* backend = nullptr;
        if (ahead)
        {
            // The opening lives just in this block and is gone before a source plays, so the
            // installed backend must not depend on it.
            AudioDeviceOpening opening;
            EXPECT_EQ(world.FindService<IAudioBackend>(), nullptr) << "nothing is installed before Install";
            EXPECT_NO_THROW(backend = &opening.Install(world));
        }
        else
            EXPECT_NO_THROW(backend = &InstallDefaultAudio(world));
        // NO_THROW alone would not stop the test if the assignment never happened; everything
        // after this uses the pointer.
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(world.FindService<IAudioBackend>(), backend);
        const auto lines = log.Lines();
        // Exactly one line, whether or not the machine has a device; either wording passes, which
        // lets the test run anywhere.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].rfind("Audio output: ", 0) == 0 || lines[0].rfind("No audio output (", 0) == 0)
            << lines[0];
        // Whatever it is, a source plays on it without failing.
        auto& source = world.CreateScene("S").CreateObject("A").AddComponent<AudioSource>();
        source.SetClip(AudioClip::Sine("tone", 440.0f, 0.5f));
        source.Play();
        EXPECT_TRUE(source.IsPlaying());
    }
}

TEST(AudioWithoutDevice, NullBackendKeepsTimeWithItsClock)
{
    // The test moves time by assigning to this variable, which the backend reads through the
    // lambda's reference. It is declared first so that it outlives the backend, and the backend in
    // turn outlives the world.
    double now = 0.0;
    NullAudioBackend backend([&now] { return now; });
    World world;
    world.SetService<IAudioBackend>(&backend);
    auto& source = world.CreateScene("S").CreateObject("A").AddComponent<AudioSource>();
    source.SetClip(AudioClip::Sine("tone", 440.0f, 1.0f));
    source.Play();
    now = 0.4;
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_NEAR(source.Time(), 0.4f, 1e-6f);
    source.Pause();
    now = 0.9;
    // Half a second passed while paused and must not count.
    EXPECT_NEAR(source.Time(), 0.4f, 1e-6f);
    source.UnPause();
    // 0.4 s before the pause and 0.6 s after it reach the clip's length of 1 s. No frame is
    // stepped, so the end has to be noticed from the clock when asked.
    now = 1.5;
    EXPECT_FALSE(source.IsPlaying()) << "a 1 s clip ends after 1 s of playing";
    source.SetLoop(true);
    source.Play();
    now = 3.75;
    EXPECT_TRUE(source.IsPlaying());
    // Played again at 1.5, the loop has run for 2.25 s: two whole passes and 0.25 s of the third.
    EXPECT_NEAR(source.Time(), 0.25f, 1e-5f);
}

TEST(AudioWithoutDevice, SourcesFallBackToTheNullBackend)
{
    World world; // no backend installed
    auto& source = world.CreateScene("S").CreateObject("A").AddComponent<AudioSource>();
    source.SetClip(AudioClip::Sine("tone", 440.0f, 1.0f));
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    // There was no service before, so playing without one must leave a null backend installed in
    // the world.
    ASSERT_NE(world.FindService<IAudioBackend>(), nullptr);
    EXPECT_EQ(world.FindService<IAudioBackend>()->Name(), "null");
}

TEST(AudioSourceSettings, VolumeIsClampedAndClipChangeStops)
{
    World world;
    auto& source = world.CreateScene("S").CreateObject("A").AddComponent<AudioSource>();
    // NAN needs its own case: comparisons with it are false, so a plain clamp to 0..1 could let it
    // through. It has to become 0, silence.
    for (auto [in, out] :
         std::vector<std::pair<float, float>>{{-1.0f, 0.0f}, {0.3f, 0.3f}, {7.0f, 1.0f}, {NAN, 0.0f}})
    {
        source.SetVolume(in);
        EXPECT_FLOAT_EQ(source.Volume(), out);
    }
    source.SetClip(AudioClip::Sine("a", 440.0f, 1.0f));
    source.Play();
    // Replacing the clip of a playing source stops it; the new one waits for its own Play.
    source.SetClip(AudioClip::Sine("b", 440.0f, 1.0f));
    EXPECT_FALSE(source.IsPlaying());
    // Taking the clip away is allowed, and Play then does nothing instead of failing.
    source.SetClip(nullptr);
    source.Play(); // nothing to play
    EXPECT_FALSE(source.IsPlaying());
}

} // namespace
