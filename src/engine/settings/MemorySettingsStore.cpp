/*
 * Keeps settings in one map whose values are either a string or a 32-bit integer; every method
 * here holds the mutex for its whole body, so single calls are atomic but a sequence of them is
 * not.
 */
#include "engine/settings/MemorySettingsStore.h"

namespace Engine::Settings
{

std::string MemorySettingsStore::GetString(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    auto it = _values.find(key);
    if (it == _values.end())
        return {};
    // A key of the other type reads as missing: after SetInt("lives", 3), GetString("lives") gives
    // "".
    const auto* text = std::get_if<std::string>(&it->second);
    return text ? *text : std::string();
}

std::int32_t MemorySettingsStore::GetInt(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    auto it = _values.find(key);
    if (it == _values.end())
        return 0;
    const auto* number = std::get_if<std::int32_t>(&it->second);
    return number ? *number : 0;
}

void MemorySettingsStore::SetString(const std::string& key, const std::string& value)
{
    std::lock_guard lock(_mutex);
    // Replaces the type along with the value, so GetInt on this key now gives 0.
    _values.insert_or_assign(key, value);
}

void MemorySettingsStore::SetInt(const std::string& key, std::int32_t value)
{
    std::lock_guard lock(_mutex);
    _values.insert_or_assign(key, value);
}

bool MemorySettingsStore::HasKey(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    return _values.contains(key);
}

void MemorySettingsStore::DeleteKey(const std::string& key)
{
    std::lock_guard lock(_mutex);
    _values.erase(key);
}

} // namespace Engine::Settings
