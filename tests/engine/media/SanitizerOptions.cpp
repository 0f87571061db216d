// FFmpeg's frame threads and OpenAL's audio backends (PulseAudio) synchronise inside
// libraries ThreadSanitizer does not see into, so their internals read as races. Only
// reports that pass through those libraries are silenced; our own code stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libavformat.so\n"
           "race:libopenal.so\n"
           "race:libpulse.so\n"
           "race:libpulsecommon\n"
           "deadlock:libpulsecommon\n";
}
