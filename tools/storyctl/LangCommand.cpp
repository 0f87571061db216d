// storyctl lang: the story's texts for translators (a PO template) and the check that each
// language table of a content folder has every text, so a table cannot go stale unnoticed.
#include "app/StoryTexts.h"
#include "engine/lang/PoFile.h"
#include "engine/lang/TextTable.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace
{
// Both commands return these codes. Missing texts are a finding, while content that cannot be
// collected or a file that cannot be used gives ExitUnreadable.
constexpr int ExitOk = 0;
constexpr int ExitFindings = 1;
constexpr int ExitUnreadable = 2;

// Returns true when there were no errors. Both commands call it before they use the texts, so
// neither works from an incomplete list.
bool ReportErrors(const App::StoryTextsResult& texts)
{
    for (const std::string& error : texts.Errors)
        std::cout << error << "\n";
    return texts.Errors.empty();
}
} // namespace

int RunLangTemplate(const std::string& content, const std::string& out)
{
    const App::StoryTextsResult texts = App::CollectStoryTexts(content);
    if (!ReportErrors(texts))
        return ExitUnreadable;
    // Stays closed when no output path is given, and the template then goes to standard output. It
    // is opened only after the texts were collected without errors, so a broken story does not
    // truncate an existing template.
    std::ofstream file;
    if (!out.empty())
    {
        file.open(out, std::ios::binary);
        if (!file)
        {
            std::cout << out << ": cannot be written\n";
            return ExitUnreadable;
        }
    }
    std::ostream& po = out.empty() ? std::cout : file;
    // In a PO file the entry with the empty msgid is the header. Its charset line makes tools read
    // the texts as UTF-8, and Language stays blank for the translator.
    po << "# The story's texts as written (" << Engine::Lang::SourceLanguage
       << "). Copy to lang/CODE.po and fill in each msgstr.\n"
       << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Language: \\n\"\n";
    for (const App::StoryText& text : texts.Texts)
        po << "\n#: " << text.Where << "\nmsgid " << Engine::Lang::QuotePo(text.Text) << "\nmsgstr \"\"\n";
    return ExitOk;
}

int RunLangCheck(const std::string& content, const std::string& language)
{
    const App::StoryTextsResult texts = App::CollectStoryTexts(content);
    if (!ReportErrors(texts))
        return ExitUnreadable;
    std::vector<fs::path> tables;
    const fs::path folder = fs::path(content) / "lang";
    // A language asked for by name is added without looking for its file, so a missing one reaches
    // LoadPoFile below. Otherwise the .po files directly in lang are taken, not those in
    // subfolders.
    if (!language.empty())
        tables.push_back(folder / (language + ".po"));
    else if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".po")
                tables.push_back(entry.path());
    // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
    std::sort(tables.begin(), tables.end());
    if (tables.empty())
    {
        std::cout << folder.generic_string() << ": no language tables (CODE.po)\n";
        return ExitFindings;
    }

    // Counts missing texts and also one for each table with errors. Only whether it is above zero
    // decides the exit code.
    int missing = 0;
    bool unreadable = false;
    for (const fs::path& path : tables)
    {
        const std::string shown = fs::relative(path, content).generic_string();
        const Engine::Lang::PoFile po = Engine::Lang::LoadPoFile(path.string());
        for (const auto& error : po.Errors)
            std::cout << shown << ":" << error.Line << ": error: " << error.Message << "\n";
        if (!po.Ok())
        {
            unreadable = unreadable || po.Errors.front().Line == 0;
            ++missing;
            continue;
        }
        const Engine::Lang::TextTable table = Engine::Lang::TextTable::FromPo(po);
        std::size_t found = 0;
        std::set<std::string> story;
        for (const App::StoryText& text : texts.Texts)
        {
            story.insert(text.Text);
            if (table.Find(text.Text))
                ++found;
            else
            {
                ++missing;
                std::cout << shown << ": error: no text for " << Engine::Lang::QuotePo(text.Text) << " ("
                          << text.Where << ")\n";
            }
        }
        // The reverse check finds entries whose text the story no longer has. These are warnings
        // and leave the exit code alone; entries with a context are skipped.
        for (const Engine::Lang::PoEntry& entry : po.Entries)
            if (!entry.HasContext && !story.contains(entry.Id))
                std::cout << shown << ":" << entry.Line << ": warning: " << Engine::Lang::QuotePo(entry.Id)
                          << " is no text of the story\n";
        std::cout << shown << ": " << found << " of " << texts.Texts.size() << " texts\n";
    }
    if (unreadable)
        return ExitUnreadable;
    return missing > 0 ? ExitFindings : ExitOk;
}
