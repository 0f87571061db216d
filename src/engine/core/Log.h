#pragma once
// The engine log: plain lines at debug, info or error level, written to any number of sinks
// (console, file, an in-memory capture for tests, the JSON trace). Safe to call from any
// thread; a sink sees whole records, one at a time.
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::Core
{

enum class LogLevel
{
    Debug,
    Info,
    Error,
};

std::string_view LevelName(LogLevel level);

// Where a line was written from, as the frame loop knows it. Worker threads see the
// values of the last frame that started.
struct LogContext
{
    long long Frame = 0;
    double GameTime = 0.0;
    double RealTime = 0.0;
};

struct LogRecord
{
    LogLevel Level = LogLevel::Info;
    std::string Message;
    LogContext Context;
};

class ILogSink
{
public:
    virtual ~ILogSink() = default;
    virtual void Write(const LogRecord& record) = 0;
};

class Log
{
public:
    static void Debug(std::string_view message);
    static void Info(std::string_view message);
    static void Error(std::string_view message);
    static void Write(LogLevel level, std::string_view message);

    // Sinks are shared so a test can keep its capture after removing it.
    static void AddSink(std::shared_ptr<ILogSink> sink);
    static void RemoveSink(const std::shared_ptr<ILogSink>& sink);
    static void ClearSinks();

    static void SetContext(const LogContext& context);
    static LogContext Context();
};

// Lines to stdout (info, debug) and stderr (error); debug lines only when asked for.
class ConsoleLogSink : public ILogSink
{
public:
    explicit ConsoleLogSink(bool showDebug = false) : _showDebug(showDebug) {}
    void Write(const LogRecord& record) override;

private:
    bool _showDebug;
};

// Appends "LEVEL message" lines to a file, flushed per line so a crash keeps the log.
class FileLogSink : public ILogSink
{
public:
    explicit FileLogSink(const std::string& path);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;
    void Write(const LogRecord& record) override;
    bool IsOpen() const { return _file != nullptr; }

private:
    std::FILE* _file = nullptr;
};

// Writes to another sink, collapsing a line repeated record after record: the first one goes
// through as it is, the repeats are counted, and one "last line repeated N times" line (at
// the repeated line's level) follows when a different line arrives, when the repeats have
// gone on for `interval` seconds of real time, and when this sink is destroyed. A failure
// that repeats every frame then costs a line every few seconds instead of one per frame.
class RepeatCollapsingLogSink : public ILogSink
{
public:
    static constexpr double DefaultInterval = 5.0;
    explicit RepeatCollapsingLogSink(std::shared_ptr<ILogSink> inner, double interval = DefaultInterval);
    ~RepeatCollapsingLogSink() override;
    RepeatCollapsingLogSink(const RepeatCollapsingLogSink&) = delete;
    RepeatCollapsingLogSink& operator=(const RepeatCollapsingLogSink&) = delete;
    void Write(const LogRecord& record) override;
    // Writes the count of repeats not yet reported, if any.
    void Flush();

private:
    void WriteRepeats();

    std::mutex _mutex;
    std::shared_ptr<ILogSink> _inner;
    double _interval;
    std::optional<LogRecord> _last; // the line repeats are compared with
    LogRecord _lastRepeat;          // where the newest repeat was written from
    long long _repeats = 0;
    double _reportedAt = 0.0; // real time of the line or report the count runs from
};

// Keeps every record in memory; tests read the lines the game promises.
class MemoryLogSink : public ILogSink
{
public:
    void Write(const LogRecord& record) override;
    std::vector<LogRecord> Records() const;
    // Messages at the given level (all levels when none is given), in order.
    std::vector<std::string> Lines(std::optional<LogLevel> level = std::nullopt) const;
    bool Contains(std::string_view message, std::optional<LogLevel> level = std::nullopt) const;
    size_t Count(std::string_view message, std::optional<LogLevel> level = std::nullopt) const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogRecord> _records;
};

// Installs a memory sink for the lifetime of the object; the usual test helper.
class ScopedLogCapture
{
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    MemoryLogSink& Sink() { return *_sink; }
    std::vector<std::string> Lines(std::optional<LogLevel> level = std::nullopt) const
    {
        return _sink->Lines(level);
    }
    bool Contains(std::string_view message, std::optional<LogLevel> level = std::nullopt) const
    {
        return _sink->Contains(message, level);
    }
    size_t Count(std::string_view message, std::optional<LogLevel> level = std::nullopt) const
    {
        return _sink->Count(message, level);
    }

private:
    std::shared_ptr<MemoryLogSink> _sink;
};

} // namespace Engine::Core
