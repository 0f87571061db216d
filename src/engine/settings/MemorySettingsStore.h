#pragma once
// Stored settings held in memory only: the test backend, and the fallback for a run that must
// not touch the disk. Same reads and type rules as the SQLite store; Save does nothing.
#include "engine/settings/ISettingsStore.h"

#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace Engine::Settings
{

class MemorySettingsStore final : public ISettingsStore
{
public:
    std::string GetString(const std::string& key) const override;
    std::int32_t GetInt(const std::string& key) const override;
    void SetString(const std::string& key, const std::string& value) override;
    void SetInt(const std::string& key, std::int32_t value) override;
    bool HasKey(const std::string& key) const override;
    void DeleteKey(const std::string& key) override;
    void Save() override {}

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::variant<std::string, std::int32_t>, std::less<>> _values;
};

} // namespace Engine::Settings
