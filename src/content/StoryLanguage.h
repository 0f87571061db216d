#pragma once
// The story's texts in the player's language: lang/CODE.po of the content folder, each a PO
// table from the story's own (Slovak) texts to one language. The language is --lang, else
// the stored setting "Language", else the story's own.
#include "engine/lang/TextTable.h"

#include <filesystem>
#include <memory>
#include <string>

namespace Engine::Assets
{
class AssetSystem;
}
namespace Engine::Settings
{
class ISettingsStore;
}

namespace Content
{

inline constexpr const char* LanguageSettingKey = "Language";
inline constexpr const char* LanguageFolder = "lang";

// `requested` when given, else the stored setting, else "" (the story's own texts).
std::string ChosenLanguage(const std::string& requested, const Engine::Settings::ISettingsStore* settings);

// A language code names a file: letters, digits, '-' and '_' only ("en", "pt_BR"), so no
// setting or option can reach outside the lang folder.
bool IsLanguageCode(const std::string& code);

// The texts of `language`. The story's own language (sk, or none chosen) needs no table. A
// code that is no code, a missing file or a file with any error leaves the story's own texts
// (the errors go to the log, each with its file and line).
std::unique_ptr<Engine::Lang::Localizer> LoadStoryLanguage(const std::filesystem::path& content,
                                                           const Engine::Assets::AssetSystem* assets,
                                                           const std::string& language);

} // namespace Content
