#pragma once
// Stored settings: a persistent key-value store of strings and 32-bit integers that outlives
// the scene and the app (progress, viewing mode). A missing key reads "" or 0.
#include <cstdint>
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
};

} // namespace Engine::Settings
