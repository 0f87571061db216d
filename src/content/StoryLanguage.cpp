/*
 * Settles which language the story's texts appear in and builds the localizer for it.
 * ChosenLanguage yields a code; LoadStoryLanguage takes one, has IsLanguageCode check it before it
 * becomes part of a path, then parses that language's table. Whatever goes wrong is logged and
 * ends in the default-built localizer, so the caller gets a non-null pointer on each return.
 */
#include "content/StoryLanguage.h"

#include "engine/assets/AssetSystem.h"
#include "engine/core/Log.h"
#include "engine/settings/ISettingsStore.h"

namespace Content
{

namespace fs = std::filesystem;
using Engine::Core::Log;

std::string ChosenLanguage(const std::string& requested, const Engine::Settings::ISettingsStore* settings)
{
    if (!requested.empty())
        return requested;
    if (settings && settings->HasKey(LanguageSettingKey))
        return settings->GetString(LanguageSettingKey);
    return {};
}

bool IsLanguageCode(const std::string& code)
{
    if (code.empty() || code.size() > 16)
        return false;
    // Plain ranges instead of isalnum, whose answer depends on the locale. Dots and slashes fail:
    // "pt_BR" passes, "../en" stops at its first character.
    for (const char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

std::unique_ptr<Engine::Lang::Localizer> LoadStoryLanguage(const fs::path& content,
                                                           const Engine::Assets::AssetSystem* assets,
                                                           const std::string& language)
{
    auto source = std::make_unique<Engine::Lang::Localizer>();
    if (language.empty() || language == Engine::Lang::SourceLanguage)
        return source;
    if (!IsLanguageCode(language))
    {
        Log::Error("\"" + language +
                   "\" is no language code (letters, digits, - and _); the story's own texts are shown");
        return source;
    }
    const fs::path file = content / LanguageFolder / (language + ".po");
    const std::string shownName = (fs::path(LanguageFolder) / (language + ".po")).generic_string();
    std::error_code ec;
    // With the error_code form a failing lookup gives false instead of throwing, and so counts as
    // a missing file.
    if (!fs::exists(file, ec))
    {
        Log::Error("The story has no texts in " + language + " (no " + shownName +
                   "); its own texts are shown");
        return source;
    }
    // Moves `source` out, so nothing may use it after a call; the result has to be returned at
    // once.
    auto refuse = [&shownName, &source]()
    {
        Log::Error("The texts " + shownName + " cannot be used; the story's own texts are shown");
        return std::move(source);
    };
    // With a catalog the table is checked against it like every other content file.
    Engine::Lang::PoFile po;
    Engine::Assets::AssetSystem::CheckedFile checked;
    if (assets)
        checked = assets->ReadCheckedContentFile(file);
    // Text the asset system has already read is parsed as it is. The disk is read here only
    // without an asset system or when the check says Outside.
    if (!assets || checked.Outside)
        po = Engine::Lang::LoadPoFile(file.string());
    else if (checked.Text)
        po = Engine::Lang::ParsePo(*checked.Text, file.string());
    else
    {
        Log::Error(checked.Error);
        return refuse();
    }
    for (const auto& error : po.Errors)
        Log::Error(error.ToString());
    if (!po.Ok())
        return refuse();
    Engine::Lang::TextTable table = Engine::Lang::TextTable::FromPo(po);
    Log::Info("Language " + language + ": " + std::to_string(table.Size()) + " texts from " + shownName);
    return std::make_unique<Engine::Lang::Localizer>(language, std::move(table));
}

} // namespace Content
