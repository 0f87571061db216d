#include "app/TraceLog.h"

#include <nlohmann/json.hpp>

namespace App
{

TraceLogSink::TraceLogSink(const std::string& path) : _file(std::fopen(path.c_str(), "w")) {}

TraceLogSink::~TraceLogSink()
{
    if (_file)
        std::fclose(_file);
}

std::string TraceLine(const Engine::Core::LogRecord& record)
{
    nlohmann::ordered_json line;
    line["frame"] = record.Context.Frame;
    line["t"] = record.Context.GameTime;
    line["rt"] = record.Context.RealTime;
    line["level"] = std::string(Engine::Core::LevelName(record.Level));
    line["msg"] = record.Message;
    // Replace rather than throw on text that is not UTF-8: a trace must never lose a line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TraceLogSink::Write(const Engine::Core::LogRecord& record)
{
    if (!_file)
        return;
    std::string text = TraceLine(record);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), _file);
    std::fflush(_file);
}

} // namespace App
