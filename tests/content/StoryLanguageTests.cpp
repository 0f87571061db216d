// The story's language tables as the player opens them: the chosen language, and every way a
// table can be unusable (each leaves the story's own texts, with a located error).
#include "content/StoryLanguage.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/CatalogBuilder.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/settings/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Engine::Core::LogLevel;

// The entry with the empty msgid is the table's header and is not counted as a text, so loading
// this table logs "1 texts". The catalog test appends one more entry to get a valid table with
// other bytes.
const char* GoodTable = "msgid \"\"\nmsgstr \"Language: en\\n\"\n\nmsgid \"Áno\"\nmsgstr \"Yes\"\n";

struct Folder
{
    // The process id keeps test programs running side by side out of each other's folder. Two
    // Folder objects alive in one process would share a path, and the second would wipe the first,
    // so a test holds one at a time.
    Folder() : Root(fs::temp_directory_path() / ("story-language-" + std::to_string(::getpid())))
    {
        fs::remove_all(Root);
        // Write makes no folders, and opening a stream below a missing folder fails without a
        // word, so lang has to exist first.
        fs::create_directories(Root / "lang");
    }
    ~Folder() { fs::remove_all(Root); }
    void Write(const std::string& name, const std::string& text) const
    {
        // The unnamed stream closes at the end of this statement, so the whole text is on disk
        // before a test loads it.
        std::ofstream(Root / name, std::ios::binary) << text;
    }
    fs::path Root;
};
} // namespace

TEST(StoryLanguage, OptionBeforeStoredSettingBeforeTheStorysOwn)
{
    Engine::Settings::MemorySettingsStore settings;
    // Neither a missing store nor a store without the key is an error: both give the empty code,
    // which stands for the story's own language.
    EXPECT_EQ(Content::ChosenLanguage("", nullptr), "");
    EXPECT_EQ(Content::ChosenLanguage("", &settings), "");
    settings.SetString(Content::LanguageSettingKey, "en");
    EXPECT_EQ(Content::ChosenLanguage("", &settings), "en");
    EXPECT_EQ(Content::ChosenLanguage("sk", &settings), "sk");
}

TEST(StoryLanguage, AGoodTableTranslatesAndTheSourceLanguageNeedsNone)
{
    Folder folder;
    folder.Write("lang/en.po", GoodTable);
    Engine::Core::ScopedLogCapture log;
    const auto english = Content::LoadStoryLanguage(folder.Root, nullptr, "en");
    EXPECT_EQ(english->Language(), "en");
    EXPECT_EQ(english->Translate("Áno"), "Yes");
    EXPECT_TRUE(log.Contains("Language en: 1 texts from lang/en.po", LogLevel::Info));
    // No lang/sk.po exists here, yet "sk" must not be reported as a missing table: it is the
    // source language and ends up with the empty code, just as "" does.
    for (const char* source : {"", "sk"})
    {
        const auto own = Content::LoadStoryLanguage(folder.Root, nullptr, source);
        EXPECT_EQ(own->Language(), "");
        EXPECT_EQ(own->Translate("Áno"), "Áno");
    }
    EXPECT_TRUE(log.Lines(LogLevel::Error).empty());
}

TEST(StoryLanguage, AnUnusableTableLeavesTheStorysOwnTexts)
{
    struct Case
    {
        const char* Name;
        std::string Language;
        std::string File; // written to lang/en.po when not empty
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"no such table", "de", "", "The story has no texts in de (no lang/de.po); its own texts are shown"},
        {"path in the code", "../story", "",
         "\"../story\" is no language code (letters, digits, - and _); the story's own "
         "texts are shown"},
        {"slash in the code", "en/../../x", "",
         "\"en/../../x\" is no language code (letters, digits, - and _); the "
         "story's own texts are shown"},
        {"bad table", "en", "msgid \"Áno\"\nmsgstr \"Yes\"\nmsgid \"Nie\"\n",
         "lang/en.po:3: msgid without msgstr"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Folder folder;
        if (!c.File.empty())
            folder.Write("lang/en.po", c.File);
        Engine::Core::ScopedLogCapture log;
        const auto texts = Content::LoadStoryLanguage(folder.Root, nullptr, c.Language);
        EXPECT_EQ(texts->Language(), "");
        EXPECT_EQ(texts->Translate("Áno"), "Áno"); // not even the good entry of a bad file
        const auto errors = log.Lines(LogLevel::Error);
        // Stops the test here because front() on an empty list is undefined.
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.front().find(c.Error), std::string::npos) << errors.front();
    }
}

TEST(StoryLanguage, WithACatalogATableIsCheckedLikeEveryContentFile)
{
    Folder folder;
    folder.Write("lang/en.po", GoodTable);
    // The catalog records the digest of the table as it is now, which is what the later rewrite no
    // longer matches.
    Engine::Assets::CatalogBuildResult built = Engine::Assets::BuildCatalog(folder.Root.string());
    ASSERT_TRUE(built.Ok());
    ASSERT_NE(built.Value->FindByReference("lang/en"), nullptr);
    EXPECT_EQ(built.Value->FindByReference("lang/en")->Type, Engine::Assets::AssetType::TextTable);
    Engine::Core::World world(Engine::Core::ClockMode::FixedStep, 1.0f / 30.0f);
    Engine::Assets::AssetSystemOptions options;
    options.ContentRoot = folder.Root.string();
    options.LocalOnly = true;
    Engine::Assets::AssetSystem assets(world, *built.Value, options);

    EXPECT_EQ(Content::LoadStoryLanguage(folder.Root, &assets, "en")->Translate("Áno"), "Yes");

    // Changed after the catalog was made: refused, as a changed scene would be.
    folder.Write("lang/en.po", std::string(GoodTable) + "\nmsgid \"Nie\"\nmsgstr \"No\"\n");
    Engine::Core::ScopedLogCapture log;
    const auto changed = Content::LoadStoryLanguage(folder.Root, &assets, "en");
    // The rewritten table is still well formed and still translates this text to "Yes", so getting
    // the source text back shows that the whole file was refused and not merely its new entry.
    EXPECT_EQ(changed->Translate("Áno"), "Áno");
    EXPECT_TRUE(log.Contains("The texts lang/en.po cannot be used; the story's own texts are shown",
                             LogLevel::Error));
}
