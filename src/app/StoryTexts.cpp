/*
 * Gathers the strings to translate from three sources in turn: the nodes of the story graph, the
 * components in the scene and template files, and the player's captions with the default values of
 * component fields. They go through one Collector, which drops strings without words and repeats,
 * so the order of the sources decides which place a shared text is reported from. Problems are
 * gathered beside the texts, and one bad file does not stop the rest.
 */
#include "app/StoryTexts.h"

#include "app/StoryRuntime.h"
#include "engine/core/Registry.h"
#include "engine/lang/TextTable.h"
#include "engine/ui/Text.h"
#include "shell/AddressablesPreloader.h"
#include "shell/MenuFlow.h"
#include "shell/StartScreenFlow.h"
#include "story/graph/GraphJson.h"
#include "story/graph/StateGraphNodes.h"
#include "views/overlays/ResetCameraView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>

namespace App
{

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Drives both the scan of the JSON files and the lookup of defaults in the registry. Names are
// matched exactly, so a component or field renamed elsewhere but not here drops out without an
// error.
const std::vector<TranslatedField>& TranslatedFields()
{
    // Each of these is shown through Engine::Lang::Translate where it is set.
    static const std::vector<TranslatedField> fields = {
        {"Text", "text"},
        {"TimelinePlayerController", "_infoPanelTexts"},
        {"GameOverHandler", "_victoryLives"},
        {"GameOverHandler", "_livesText"},
        {"GameOverHandler", "_retryString"},
        {"GameOverHandler", "_gameOverString"},
        {"GameOverHandler", "_victoryText"},
    };
    return fields;
}

namespace
{

// One instance serves the whole run, since duplicates are recognised across sources only while
// they share `_seen`.
class Collector
{
public:
    void Add(std::string text, const std::string& where, bool unescape = false)
    {
        // Done before the duplicate check, so an answer with an escaped newline and a text with a
        // real one count as the same text.
        if (unescape)
            text = Engine::Ui::ReplaceEscapedNewlines(text);
        // The word test comes first, so strings without words never enter `_seen`. The set keeps
        // its own copy, which leaves `text` free to be moved below.
        if (!Engine::Lang::HasWords(text) || !_seen.insert(text).second)
            return;
        Result.Texts.push_back({std::move(text), where});
    }

    void AddValue(const Engine::Core::Value& value, const std::string& where)
    {
        // Lists are followed to any depth; a value that is neither a string nor a list adds
        // nothing.
        if (value.Kind() == Engine::Core::ValueKind::String)
            Add(value.AsString(), where);
        else if (value.Kind() == Engine::Core::ValueKind::List)
            for (const auto& item : value.AsList())
                AddValue(item, where);
    }

    void AddJson(const Json& value, const std::string& where)
    {
        if (value.is_string())
            Add(value.get<std::string>(), where);
        else if (value.is_array())
            for (const Json& item : value)
                AddJson(item, where);
    }

    // Any object with a "type" and "fields" is a component, wherever it sits in the file.
    void AddComponents(const Json& json, const std::string& where)
    {
        if (json.is_object())
        {
            // With {"type": "Text", "fields": {"text": ["A", "B"]}} both A and B are added, each
            // subject to the checks in Add.
            const auto type = json.find("type");
            const auto fields = json.find("fields");
            if (type != json.end() && type->is_string() && fields != json.end() && fields->is_object())
                for (const TranslatedField& field : TranslatedFields())
                    if (*type == field.Type && fields->contains(field.Field))
                        AddJson((*fields)[field.Field], where);
            // Goes on into a matched component too, so components nested inside its fields are
            // found. The library keeps object keys sorted, so texts come in key order, not in the
            // order of the file.
            for (const auto& [key, value] : json.items())
                AddComponents(value, where);
        }
        else if (json.is_array())
            for (const Json& item : json)
                AddComponents(item, where);
    }

    StoryTextsResult Result;

private:
    std::set<std::string> _seen;
};

std::vector<fs::path> ContentJsonFiles(const fs::path& content, std::vector<std::string>& errors)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overloads report a failure instead of throwing. It ends the walk, but the
    // files found until then are still returned.
    for (fs::recursive_directory_iterator it(content, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && (name.ends_with(".scene.json") || name.ends_with(".template.json")))
            files.push_back(it->path());
    }
    if (ec)
        errors.push_back(content.string() + ": cannot be listed: " + ec.message());
    // Directory order is unspecified; sorting keeps the order of the texts, and the place a
    // repeated one is credited to, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

StoryTextsResult CollectStoryTexts(const fs::path& content)
{
    // Must come before the registry is asked for defaults at the end, where a type that is not
    // found is skipped silently.
    RegisterAllComponents();
    Collector texts;

    const fs::path storyFile = content / "story.json";
    // A folder without story.json is no error: its scenes and the player's texts are still
    // collected.
    if (fs::exists(storyFile))
    {
        const auto loaded = ::StateGraph::LoadGraphFromFile(storyFile);
        for (const auto& error : loaded.Errors)
            texts.Result.Errors.push_back(error.ToString());
        // Errors and a graph can come together, so whatever graph was loaded is read even when
        // errors were reported.
        if (loaded.Graph)
            for (const auto& node : loaded.Graph->Nodes())
            {
                const std::string where = "story.json: " + node->Name();
                texts.Add(node->Title(), where);
                if (const auto* decision = dynamic_cast<const ::StateGraphNodes::DecisionNode*>(node.get()))
                {
                    texts.Add(decision->Question(), where);
                    // The answers are optional, and they are the only texts added with their
                    // escaped newlines replaced.
                    if (decision->Questions())
                        for (const std::string& answer : *decision->Questions())
                            texts.Add(answer, where, true);
                }
                else if (const auto* cut = dynamic_cast<const ::StateGraphNodes::CutNode*>(node.get()))
                    texts.Add(cut->TimeString(), where);
            }
    }

    for (const fs::path& file : ContentJsonFiles(content, texts.Result.Errors))
    {
        const std::string where = fs::relative(file, content).generic_string();
        std::ifstream in(file);
        // With exceptions off, a parse failure gives a discarded value, so the loop can record the
        // file and go on.
        Json json = Json::parse(in, nullptr, false);
        if (json.is_discarded())
        {
            texts.Result.Errors.push_back(where + ": not JSON");
            continue;
        }
        texts.AddComponents(json, where);
    }

    // What the player shows of its own, and the fields' defaults for scenes that leave them.
    for (const char* text : {Views::ResetCameraView::ResetPrompt, Shell::LoadingCaption,
                             Shell::PhoneNoticeAck, Shell::ReturnToMenuString, Shell::ReturnToMenuStringNoCB})
        texts.Add(text, "player");
    texts.Add(std::string(Shell::AddressablesPreloader::DownloadCaption), "player");
    texts.Add(std::string(Shell::AddressablesPreloader::RetryCaption), "player");
    const auto& registry = Engine::Core::ComponentRegistry::Instance();
    for (const TranslatedField& field : TranslatedFields())
        if (const Engine::Core::TypeInfo* type = registry.Find(field.Type))
            if (const Engine::Core::FieldInfo* info = type->FindField(field.Field))
                texts.AddValue(info->Default, "player");
    // A member of a local is not moved implicitly on return; without the move the whole result
    // would be copied.
    return std::move(texts.Result);
}

} // namespace App
