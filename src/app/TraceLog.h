#pragma once
// The --trace file: one JSON object a line for every log record, debug lines included, so a
// run's path and timing can be read back by a script:
//   {"frame": 12, "t": 0.2, "rt": 0.2, "level": "info", "msg": "Video prepared"}
#include "engine/core/Log.h"

#include <cstdio>
#include <string>

namespace App
{

class TraceLogSink : public Engine::Core::ILogSink
{
public:
    explicit TraceLogSink(const std::string& path);
    ~TraceLogSink() override;
    TraceLogSink(const TraceLogSink&) = delete;
    TraceLogSink& operator=(const TraceLogSink&) = delete;

    bool IsOpen() const { return _file != nullptr; }
    void Write(const Engine::Core::LogRecord& record) override;

private:
    std::FILE* _file = nullptr;
};

// The record as one JSON line (without the newline).
std::string TraceLine(const Engine::Core::LogRecord& record);

} // namespace App
