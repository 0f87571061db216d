/*
 * Passes log lines to the registered sinks and implements the console, file, collapsing and
 * in-memory ones. One shared state holds the sinks, their mutex and the current context; a write
 * stamps the line with that context and calls the sinks in the order they were added, all under
 * the lock. A sink's Write must therefore not call back into Log, whose mutex is not recursive.
 * The collapsing and in-memory sinks also lock for themselves, since they can be flushed or read
 * outside that lock.
 */
#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>

namespace Engine::Core
{
namespace
{
struct LogState
{
    std::mutex Mutex;
    std::vector<std::shared_ptr<ILogSink>> Sinks;
    LogContext Context;
};

// Built on first use, so a line logged from another static's constructor still finds the mutex and
// sink list ready.
LogState& State()
{
    static LogState state;
    return state;
}
} // namespace

std::string_view LevelName(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Error:
        return "error";
    }
    // Reached only by a value outside the enum. Names must stay literals: the sinks print data()
    // as a terminated string.
    return "info";
}

void Log::Debug(std::string_view message)
{
    Write(LogLevel::Debug, message);
}
void Log::Info(std::string_view message)
{
    Write(LogLevel::Info, message);
}
void Log::Error(std::string_view message)
{
    Write(LogLevel::Error, message);
}

void Log::Write(LogLevel level, std::string_view message)
{
    auto& state = State();
    std::lock_guard lock(state.Mutex);
    LogRecord record{level, std::string(message), state.Context};
    for (auto& sink : state.Sinks)
        sink->Write(record);
}

void Log::AddSink(std::shared_ptr<ILogSink> sink)
{
    auto& state = State();
    std::lock_guard lock(state.Mutex);
    state.Sinks.push_back(std::move(sink));
}

// Removes every entry for this sink, even one added twice. Once it returns, no Log write is still
// inside the sink.
void Log::RemoveSink(const std::shared_ptr<ILogSink>& sink)
{
    auto& state = State();
    std::lock_guard lock(state.Mutex);
    std::erase(state.Sinks, sink);
}

void Log::ClearSinks()
{
    auto& state = State();
    std::lock_guard lock(state.Mutex);
    state.Sinks.clear();
}

void Log::SetContext(const LogContext& context)
{
    auto& state = State();
    std::lock_guard lock(state.Mutex);
    state.Context = context;
}

LogContext Log::Context()
{
    auto& state = State();
    std::lock_guard lock(state.Mutex);
    return state.Context;
}

void ConsoleLogSink::Write(const LogRecord& record)
{
    if (record.Level == LogLevel::Debug && !_showDebug)
        return;
    std::FILE* out = record.Level == LogLevel::Error ? stderr : stdout;
    std::fprintf(out, "%s %s\n", LevelName(record.Level).data(), record.Message.c_str());
    std::fflush(out);
}

// A failed open leaves _file null, and Write then drops its lines without an error.
FileLogSink::FileLogSink(const std::string& path) : _file(std::fopen(path.c_str(), "a")) {}

FileLogSink::~FileLogSink()
{
    if (_file)
        std::fclose(_file);
}

void FileLogSink::Write(const LogRecord& record)
{
    if (!_file)
        return;
    std::fprintf(_file, "%s %s\n", LevelName(record.Level).data(), record.Message.c_str());
    std::fflush(_file);
}

RepeatCollapsingLogSink::RepeatCollapsingLogSink(std::shared_ptr<ILogSink> inner, double interval)
    : _inner(std::move(inner)), _interval(interval)
{
}

RepeatCollapsingLogSink::~RepeatCollapsingLogSink()
{
    Flush();
}

void RepeatCollapsingLogSink::Write(const LogRecord& record)
{
    std::lock_guard lock(_mutex);
    if (_last && _last->Level == record.Level && _last->Message == record.Message)
    {
        ++_repeats;
        _lastRepeat = record;
        // Checked only when a repeat arrives; there is no timer. With an interval of 5, a line
        // first written at 10 and repeated at 11, 12, 13, 14 and 15 is reported at 15 as repeated
        // 5 times, and timing restarts there.
        if (record.Context.RealTime - _reportedAt >= _interval)
            WriteRepeats();
        return;
    }
    // The pending count must go out first, or it would follow the line that ended the run.
    WriteRepeats();
    _last = record;
    _reportedAt = record.Context.RealTime;
    _inner->Write(record);
}

void RepeatCollapsingLogSink::Flush()
{
    std::lock_guard lock(_mutex);
    WriteRepeats();
}

// The caller must hold _mutex. _last is kept, so further repeats of the same line go on being
// counted.
void RepeatCollapsingLogSink::WriteRepeats()
{
    if (_repeats == 0)
        return;
    // Stamped with the newest repeat, so the report sits where the repeats ended.
    LogRecord report{_lastRepeat.Level,
                     "last line repeated " + std::to_string(_repeats) + (_repeats == 1 ? " time" : " times"),
                     _lastRepeat.Context};
    _repeats = 0;
    _reportedAt = _lastRepeat.Context.RealTime;
    _inner->Write(report);
}

void MemoryLogSink::Write(const LogRecord& record)
{
    std::lock_guard lock(_mutex);
    _records.push_back(record);
}

std::vector<LogRecord> MemoryLogSink::Records() const
{
    std::lock_guard lock(_mutex);
    return _records;
}

std::vector<std::string> MemoryLogSink::Lines(std::optional<LogLevel> level) const
{
    std::lock_guard lock(_mutex);
    std::vector<std::string> lines;
    for (auto& r : _records)
        if (!level || r.Level == *level)
            lines.push_back(r.Message);
    return lines;
}

bool MemoryLogSink::Contains(std::string_view message, std::optional<LogLevel> level) const
{
    return Count(message, level) > 0;
}

// Matches the whole message, not a part of it.
size_t MemoryLogSink::Count(std::string_view message, std::optional<LogLevel> level) const
{
    std::lock_guard lock(_mutex);
    return static_cast<size_t>(std::count_if(
        _records.begin(), _records.end(),
        [&](const LogRecord& r) { return r.Message == message && (!level || r.Level == *level); }));
}

void MemoryLogSink::Clear()
{
    std::lock_guard lock(_mutex);
    _records.clear();
}

ScopedLogCapture::ScopedLogCapture() : _sink(std::make_shared<MemoryLogSink>())
{
    Log::AddSink(_sink);
}
ScopedLogCapture::~ScopedLogCapture()
{
    Log::RemoveSink(_sink);
}

} // namespace Engine::Core
