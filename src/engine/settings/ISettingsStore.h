#pragma once
// Stored settings: a persistent key-value store of strings and 32-bit integers that outlives
// the scene and the app (progress, viewing mode). A missing key reads "" or 0.
#include <cstdint>
#include <functional>
#include <string>

namespace Engine::Settings
{

class ISettingsStore
{
public:
    virtual ~ISettingsStore() = default;

    virtual std::string GetString(const std::string& key) const = 0;
    virtual std::int32_t GetInt(const std::string& key) const = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual void SetInt(const std::string& key, std::int32_t value) = 0;
    virtual bool HasKey(const std::string& key) const = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    // Makes every earlier set or delete durable; returns once it is on disk.
    virtual void Save() = 0;
    // Runs `writes` (sets and deletes on this store) so that after a crash either all of them
    // or none are stored: keys that only mean something together (a checkpoint and its lives).
    // A store whose writes cannot be torn apart by a crash needs nothing more than the call.
    virtual void WriteTogether(const std::function<void()>& writes) { writes(); }
};

} // namespace Engine::Settings
