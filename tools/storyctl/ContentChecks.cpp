/*
 * Checks a story's content folder and gathers what it finds into one report of findings, each tied
 * to a file and a JSON path. ValidateContent drives a Checker through fixed steps: the catalog and
 * the main scene are loaded first into lookup tables, then the story's nodes and the timelines
 * they name are checked against those tables, and last the texts against the font. Asset
 * references from scenes, nodes and timelines all pass through InCatalog. The component registry
 * must be filled before the steps run, since field kinds and marker operations are looked up
 * there.
 */
#include "ContentChecks.h"

#include "app/StoryRuntime.h"
#include "engine/core/Registry.h"
#include "engine/render/TextLayout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace StoryCtl
{

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Engine::Core::ValueKind;

// Counts by severity on each call, so findings can still be appended between calls.
int ContentReport::Errors() const
{
    return static_cast<int>(std::count_if(Findings.begin(), Findings.end(),
                                          [](auto& f) { return f.What.Level == Severity::Error; }));
}

// Whatever is not an error counts as a warning, so the two counts add up to the number of
// findings.
int ContentReport::Warnings() const
{
    return static_cast<int>(Findings.size()) - Errors();
}

namespace
{

// The node fields that name an asset of the catalog.
const char* const AssetFields[] = {
    "timelineAssetReference", "videoAssetReference", "endTexture", "voiceOver", "audioClip",
    "backgroundTexture"};

// Encodes one code point as UTF-8, so a message can show the character itself. U+00E9 takes two
// bytes, C3 A9; U+20AC takes three, E2 82 AC; U+1F600 takes four, F0 9F 98 80.
std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        // The lead byte carries the top bits and each following byte the next six: for U+20AC,
        // 0x20AC >> 12 is 2, which gives E2.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Line breaks and tabs lay out as space; joiners and variation selectors draw nothing.
bool DrawsNoGlyph(char32_t c)
{
    // Everything below U+0020 passes, not only breaks and tabs. Without the other ranges, an emoji
    // followed by U+FE0F would be reported whenever the font has no glyph for the selector.
    return c < 0x20 || (c >= 0x200B && c <= 0x200D) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x2060;
}

// Holds the report and the tables for one run over one folder. The tables are filled by
// LoadCatalog and LoadMainScene and only read afterwards, so those two must come before
// CheckGraph.
struct Checker
{
    // Must have no trailing separator, because Name takes its parent; ValidateContent sees to
    // that.
    fs::path Folder;
    ContentReport Report;
    std::map<std::string, std::string> CatalogFiles; // reference -> file
    // The labels of all entries pooled together; a chapter needs its label on at least one of
    // them.
    std::set<std::string> Labels;
    // Tells a catalog that was not loaded from one that is merely empty: the first silences the
    // reference checks, the second fails them.
    bool HaveCatalog = false;
    std::vector<std::string> ObjectPaths; // every object of the main scene, "A/B/C"
    std::vector<std::string> VoiceOvers;  // the voice-over list of the main scene

    // Names a file relative to the folder's parent, so the folder's own name stays in front:
    // stories/demo/story.json in stories/demo becomes demo/story.json. It works on the path text
    // alone, so the file need not exist.
    std::string Name(const fs::path& file) const
    {
        return file.lexically_relative(Folder.parent_path()).string();
    }

    void Add(const fs::path& file, Severity level, std::string path, std::string message)
    {
        Report.Findings.push_back({Name(file), {level, std::move(path), std::move(message)}});
    }

    // Returns false both for a file that does not open and for one that does not parse, but adds a
    // finding only for the second. Callers that require the file therefore test whether it exists
    // and report its absence themselves.
    bool Read(const fs::path& file, Json& out)
    {
        std::ifstream in(file);
        if (!in)
            return false;
        // With exceptions turned off, a syntax error yields a discarded value instead of a throw,
        // which the next test picks up.
        out = Json::parse(in, nullptr, false);
        if (out.is_discarded())
        {
            Add(file, Severity::Error, "$", "not valid JSON");
            return false;
        }
        return true;
    }

    // Reports a reference the catalog lacks; `what` is the word that opens the message. With no
    // catalog loaded it stays silent, or each reference would add an error to the one about the
    // catalog.
    void InCatalog(const fs::path& file, const std::string& path, const std::string& reference,
                   const std::string& what)
    {
        if (HaveCatalog && !CatalogFiles.count(reference))
            Add(file, Severity::Error, path, what + " \"" + reference + "\" is not in the catalog");
    }

    void LoadCatalog()
    {
        const fs::path file = Folder / "catalog.json";
        Json catalog;
        if (!Read(file, catalog))
        {
            // A catalog that exists but does not parse already has its finding from Read.
            if (!fs::exists(file))
                Add(file, Severity::Error, "$",
                    "no catalog (run the media recipe or storyctl catalog build)");
            return;
        }
        HaveCatalog = true;
        for (auto& entry : catalog.value("entries", Json::array()))
        {
            // If two entries share a reference, the later one's file replaces the earlier one's.
            CatalogFiles[entry.value("reference", "")] = entry.value("file", "");
            for (auto& label : entry.value("labels", Json::array()))
                if (label.is_string())
                    Labels.insert(label.get<std::string>());
        }
    }

    // The fields the component's type declares as assets (or lists of them) name catalog entries.
    void ComponentAssets(const fs::path& file, const Json& component, const std::string& at)
    {
        // A type the registry does not know is passed over without a finding, and so is a field
        // the type does not declare.
        const auto* type = Engine::Core::ComponentRegistry::Instance().Find(component.value("type", ""));
        if (!type || !component.contains("fields") || !component["fields"].is_object())
            return;
        for (auto& [name, value] : component["fields"].items())
        {
            const auto* field = type->FindField(name);
            if (!field)
                continue;
            const std::string path = at + ".fields." + name;
            // An empty string counts as no asset chosen and passes; the list case below treats its
            // elements the same way.
            if (field->Kind == ValueKind::Asset && value.is_string() && !value.get<std::string>().empty())
                InCatalog(file, path, value.get<std::string>(), "asset");
            else if (field->Kind == ValueKind::List && field->ElementKind == ValueKind::Asset &&
                     value.is_array())
                for (std::size_t i = 0; i < value.size(); ++i)
                    if (value[i].is_string() && !value[i].get<std::string>().empty())
                        InCatalog(file, path + "[" + std::to_string(i) + "]", value[i].get<std::string>(),
                                  "asset");
        }
    }

    // Walks an object and its children, parent first. It carries two paths: `parent` is the slash
    // path of names that HasObject searches, `at` the JSON path shown in findings. An object Room
    // with a child Lamp adds "Room" and then "Room/Lamp".
    void CollectObjects(const fs::path& file, const Json& object, const std::string& parent,
                        const std::string& at)
    {
        const std::string path =
            parent.empty() ? object.value("name", "") : parent + "/" + object.value("name", "");
        ObjectPaths.push_back(path);
        // The scene is const, so operator[] may only be used on a key that exists, hence the
        // contains test. The conditional yields a temporary, which the reference keeps alive to
        // the end of the function.
        const auto& components = object.contains("components") ? object["components"] : Json::array();
        for (std::size_t i = 0; i < components.size(); ++i)
            ComponentAssets(file, components[i], at + ".components[" + std::to_string(i) + "]");
        // Clips from such components on different objects all land in one list, so a cue may name
        // a clip from any of them.
        for (auto& component : components)
            if (component.value("type", "") == "VoiceOverClips" && component.contains("fields"))
                for (auto& clip : component["fields"].value("_voiceOvers", Json::array()))
                    if (clip.is_string())
                        VoiceOvers.push_back(clip.get<std::string>());
        const auto& children = object.contains("children") ? object["children"] : Json::array();
        for (std::size_t i = 0; i < children.size(); ++i)
            CollectObjects(file, children[i], path, at + ".children[" + std::to_string(i) + "]");
    }

    // Every {"asset": REF} of a scene.
    void SceneAssets(const fs::path& file, const Json& value, const std::string& path)
    {
        if (value.is_object())
        {
            // Only an object whose sole key is "asset" counts as a reference; one with further
            // keys is just walked through like other data.
            if (value.size() == 1 && value.contains("asset") && value["asset"].is_string())
                InCatalog(file, path, value["asset"].get<std::string>(), "asset");
            for (auto& [key, item] : value.items())
                SceneAssets(file, item, path + "." + key);
        }
        else if (value.is_array())
            for (std::size_t i = 0; i < value.size(); ++i)
                SceneAssets(file, value[i], path + "[" + std::to_string(i) + "]");
    }

    // Fills ObjectPaths and VoiceOvers, which the timeline checks search later, and checks the
    // scene's own asset references on the way.
    void LoadMainScene()
    {
        const fs::path file = Folder / "scenes" / (std::string(App::MainSceneName) + ".scene.json");
        Json scene;
        if (!Read(file, scene))
        {
            if (!fs::exists(file))
                Add(file, Severity::Error, "$", "the story has no main scene");
            return;
        }
        const auto& objects = scene.contains("objects") ? scene["objects"] : Json::array();
        for (std::size_t i = 0; i < objects.size(); ++i)
            CollectObjects(file, objects[i], "", "$.objects[" + std::to_string(i) + "]");
        // A second walk over the whole document finds the wrapped references, also outside the
        // objects; ComponentAssets covers those written as plain strings in typed fields.
        SceneAssets(file, scene, "$");
    }

    // Every text is drawn with the player's one font: a character it lacks shows as the
    // missing-glyph box, which the author sees only when the screen comes up.
    std::shared_ptr<Engine::Render::Font> TextFont;

    // Adds at most one finding per text, listing each missing character once in order of first
    // appearance. TextFont must be set, which CheckTexts does before it reads any file.
    void CheckGlyphs(const fs::path& file, const std::string& path, const std::string& text)
    {
        std::u32string missing;
        // Glyph index 0 is the font's missing-glyph box, so it means the character is not covered.
        for (char32_t c : Engine::Render::DecodeUtf8(text))
            if (!DrawsNoGlyph(c) && TextFont->GlyphIndex(c) == 0 && missing.find(c) == std::u32string::npos)
                missing += c;
        if (missing.empty())
            return;
        std::string list;
        for (char32_t c : missing)
        {
            char code[16];
            // At least four hex digits, more when needed: U+00E9, U+1F600. The largest 32-bit
            // value takes ten characters and the terminator, so the buffer suffices.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            list += (list.empty() ? "" : ", ") + std::string(code) + " (" + Utf8(c) + ")";
        }
        Add(file, Severity::Error, path,
            "the font " + fs::path(TextFont->Path()).filename().string() + " has no glyph for " + list);
    }

    // Visits string values at any depth and builds the JSON path as it goes. Object keys are not
    // checked; numbers, booleans and null are passed over.
    void TextsIn(const fs::path& file, const Json& value, const std::string& path)
    {
        if (value.is_string())
            CheckGlyphs(file, path, value.get<std::string>());
        else if (value.is_object())
            for (auto& [key, child] : value.items())
                TextsIn(file, child, path + "." + key);
        else if (value.is_array())
            for (std::size_t i = 0; i < value.size(); ++i)
                TextsIn(file, value[i], path + "[" + std::to_string(i) + "]");
    }

    // The story's questions, answers and card texts and every text of every scene. Names and
    // references are plain ASCII and pass; only what a screen draws can lack a glyph.
    void CheckTexts()
    {
        // A font that fails to load becomes a finding, so the results of the earlier checks still
        // reach the caller.
        try
        {
            TextFont = Engine::Render::Font::Default();
        }
        catch (const std::exception& e)
        {
            Add(Folder / "story.json", Severity::Error, "$",
                std::string("no font to check the texts: ") + e.what());
            return;
        }
        std::vector<fs::path> files{Folder / "story.json"};
        std::error_code ec;
        std::vector<fs::path> scenes;
        // If the scenes folder cannot be opened, the error code keeps this from throwing and the
        // loop has nothing to visit; story.json is still checked.
        for (auto& entry : fs::directory_iterator(Folder / "scenes", ec))
            if (entry.path().filename().string().ends_with(".scene.json"))
                scenes.push_back(entry.path());
        // Directory order is unspecified; sorting gives the findings the same order on each run.
        std::sort(scenes.begin(), scenes.end());
        files.insert(files.end(), scenes.begin(), scenes.end());
        for (auto& file : files)
        {
            // A file that is no JSON has its finding from the checks above (or none: a scene
            // other than the main one is the player's to report).
            std::ifstream in(file);
            const Json json = Json::parse(in, nullptr, false);
            if (!json.is_discarded())
                TextsIn(file, json, "$");
        }
    }

    // Accepts a full path or its tail, as long as the tail starts at a name boundary. "Lamp" and
    // "Room/Lamp" both match "House/Room/Lamp", but "amp" does not.
    bool HasObject(const std::string& path) const
    {
        return std::any_of(ObjectPaths.begin(), ObjectPaths.end(),
                           [&](const std::string& p)
                           {
                               // The strict size test must come first: it keeps the subtractions
                               // from wrapping and guarantees a character before the tail. For
                               // "Lamp" in "House/Room/Lamp" that is index 15 - 4 - 1 = 10, a
                               // slash.
                               return p == path ||
                                      (p.size() > path.size() &&
                                       p.compare(p.size() - path.size(), path.size(), path) == 0 &&
                                       p[p.size() - path.size() - 1] == '/');
                           });
    }

    // Uses the same tail rule as HasObject: "intro" matches "Audio/intro" but not
    // "Audio/intro.wav", since a file extension is not ignored.
    bool HasVoiceOver(const std::string& name) const
    {
        return std::any_of(VoiceOvers.begin(), VoiceOvers.end(),
                           [&](const std::string& v)
                           {
                               return v == name ||
                                      (v.size() > name.size() &&
                                       v.compare(v.size() - name.size(), name.size(), name) == 0 &&
                                       v[v.size() - name.size() - 1] == '/');
                           });
    }

    // Completes the message "OPERATION takes ..." in CheckTimeline.
    static const char* KindText(ValueKind kind)
    {
        switch (kind)
        {
        case ValueKind::None:
            return "no argument";
        case ValueKind::Float:
            return "a number";
        case ValueKind::Int:
            return "a whole number";
        case ValueKind::Bool:
            return "true or false";
        case ValueKind::String:
            return "a text";
        case ValueKind::Asset:
            return "{\"asset\": REFERENCE}";
        // Reached when an operation of some other kind is given no argument, as ArgumentFits
        // accepts any argument for those kinds.
        default:
            return "a value";
        }
    }

    // A null pointer means the marker has no "argument" key. A JSON null is still an argument, so
    // it does not fit an operation that takes none.
    static bool ArgumentFits(ValueKind kind, const Json* argument)
    {
        if (kind == ValueKind::None)
            return argument == nullptr;
        if (!argument)
            return false;
        const bool asset = argument->is_object() && argument->contains("asset");
        switch (kind)
        {
        case ValueKind::Float:
            // Whole numbers fit here too, while the Int case below turns down 3.0, which parses as
            // a floating-point number.
            return argument->is_number();
        case ValueKind::Int:
            return argument->is_number_integer();
        case ValueKind::Bool:
            return argument->is_boolean();
        case ValueKind::String:
            // An operation that takes a text may also be given an asset object; CheckTimeline then
            // looks its reference up in the catalog.
            return argument->is_string() || asset;
        case ValueKind::Asset:
            return asset;
        default:
            return true;
        }
    }

    // Checks each marker's time, operation, argument and target, then the timeline's video clip.
    // It relies on the catalog and main scene tables being filled.
    void CheckTimeline(const fs::path& file, const std::string& reference)
    {
        Json timeline;
        if (!Read(file, timeline))
            return;
        const double duration = timeline.value("duration", 0.0);
        const auto& registry = Engine::Core::ComponentRegistry::Instance();
        const auto& markers = timeline.contains("markers") ? timeline["markers"] : Json::array();
        for (std::size_t i = 0; i < markers.size(); ++i)
        {
            const Json& marker = markers[i];
            const std::string at = "$.markers[" + std::to_string(i) + "]";
            const double time = marker.value("time", 0.0);
            // Both ends are allowed: with a duration of 12.5, a cue at 12.5 passes and one at 12.6
            // does not. A missing duration reads as 0, so only cues at 0 pass then.
            if (time < 0 || time > duration)
                Add(file, Severity::Error, at + ".time",
                    "the cue at " + std::to_string(time) + " s lies outside the clip's " +
                        std::to_string(duration) + " s");
            const std::string operation = marker.value("operation", "");
            const Json* target = marker.contains("target") ? &marker["target"] : nullptr;
            const std::string component = target ? target->value("component", "") : "";
            // With a component named, only that type's operations count. Without one, the first
            // registered type that has an operation of this name decides which argument is
            // expected.
            const Engine::Core::OperationInfo* found = nullptr;
            if (!component.empty())
            {
                const auto* type = registry.Find(component);
                if (!type)
                {
                    Add(file, Severity::Error, at + ".target.component", "no component type " + component);
                    // Without a type there is no operation to hold the argument against, so the
                    // marker's remaining checks are skipped.
                    continue;
                }
                found = type->FindOperation(operation);
            }
            else
                for (auto& name : registry.Names())
                    if ((found = registry.Find(name)->FindOperation(operation)))
                        break;
            if (!found)
            {
                Add(file, Severity::Error, at + ".operation",
                    "unknown operation " + operation + (component.empty() ? "" : " of " + component));
                continue;
            }
            const Json* argument = marker.contains("argument") ? &marker["argument"] : nullptr;
            if (!ArgumentFits(found->ArgumentKind, argument))
                Add(file, Severity::Error, at + ".argument",
                    operation + " takes " + KindText(found->ArgumentKind));
            else if (argument && argument->is_object() && argument->contains("asset") &&
                     argument->at("asset").is_string())
                InCatalog(file, at + ".argument.asset", argument->at("asset").get<std::string>(), "asset");
            // A voice-over is named by plain text rather than by an asset object, so the catalog
            // lookup above does not cover it; it is looked up in the list gathered from the main
            // scene.
            if (operation == "SignalStartVoiceOver" && argument && argument->is_string() &&
                !HasVoiceOver(argument->get<std::string>()))
                Add(file, Severity::Error, at + ".argument",
                    "no voice-over " + argument->get<std::string>() + " in the main scene's voice-over list");
            // The object is looked up whether or not the target also names a component.
            if (target && target->contains("object") && (*target)["object"].is_string() &&
                !HasObject((*target)["object"].get<std::string>()))
                Add(file, Severity::Error, at + ".target.object",
                    "no object " + (*target)["object"].get<std::string>() + " in the main scene");
        }
        if (timeline.contains("video") && timeline["video"].is_object() && timeline["video"].contains("clip"))
            InCatalog(file, "$.video.clip", timeline["video"].value("clip", ""), "video");
        (void)reference;
    }

    // Checks the nodes' references first, collecting chapters and timelines on the way, and then
    // goes through what it collected.
    void CheckGraph()
    {
        const fs::path file = Folder / "story.json";
        Json story;
        if (!Read(file, story))
            return;
        // A set, so a timeline shared by several nodes is opened and reported once.
        std::set<std::string> timelines;
        const auto& nodes = story.contains("nodes") ? story["nodes"] : Json::array();
        std::map<std::string, std::string> chapterAt; // chapter -> first node path
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            const Json& node = nodes[i];
            const std::string at = "$.nodes[" + std::to_string(i) + "]";
            // emplace keeps the first node of a chapter, so a missing label is reported once per
            // chapter, at that node.
            if (node.contains("chapter") && node["chapter"].is_string())
                chapterAt.emplace(node["chapter"].get<std::string>(), at + ".chapter");
            // A missing field and an empty one are treated alike, and both references are
            // required.
            if (node.value("kind", "") == "TimelineNode")
                for (const char* field : {"timelineAssetReference", "videoAssetReference"})
                    if (node.value(field, "").empty())
                        Add(file, Severity::Error, at,
                            "timeline node " + node.value("name", "") + " has no " + field);
            for (const char* field : AssetFields)
                if (node.contains(field) && node[field].is_string() &&
                    !node[field].get<std::string>().empty())
                {
                    InCatalog(file, at + "." + field, node[field].get<std::string>(), field);
                    // The conversion to std::string makes this compare the text; two char pointers
                    // would compare addresses.
                    if (std::string(field) == "timelineAssetReference")
                        timelines.insert(node[field].get<std::string>());
                }
            if (node.contains("photoSprites") && node["photoSprites"].is_array())
                for (std::size_t p = 0; p < node["photoSprites"].size(); ++p)
                    if (node["photoSprites"][p].is_string())
                        InCatalog(file, at + ".photoSprites[" + std::to_string(p) + "]",
                                  node["photoSprites"][p].get<std::string>(), "photo");
        }
        // A chapter's media download by its label: chapter "Chapter2" needs label "chapter2".
        for (auto& [chapter, at] : chapterAt)
        {
            std::string label = chapter;
            // tolower needs a value in the range of unsigned char; a plain char may be negative
            // for non-ASCII bytes.
            std::transform(label.begin(), label.end(), label.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (HaveCatalog && !Labels.count(label))
                Add(file, Severity::Error, at, "chapter " + chapter + " has no catalog label " + label);
        }
        for (auto& reference : timelines)
        {
            auto it = CatalogFiles.find(reference);
            // A reference the catalog lacks was already reported in the node loop, so it is
            // skipped here. When no catalog was loaded the table is empty and no timeline is
            // opened.
            if (it != CatalogFiles.end())
            {
                const fs::path timelineFile = Folder / it->second;
                // The finding goes to catalog.json, since its entry is what names the file.
                if (!fs::exists(timelineFile))
                    Add(Folder / "catalog.json", Severity::Error, "$",
                        "timeline " + reference + ": file " + it->second + " does not exist");
                else
                    CheckTimeline(timelineFile, reference);
            }
        }
    }
};

} // namespace

// Runs the checks of story.json alone first, then those that need the rest of the folder, and
// returns the findings of both in one report.
ContentReport ValidateContent(const std::string& folder)
{
    // Must come before the checks: with an empty registry, component fields would go unchecked and
    // marker operations would be unknown.
    App::RegisterAllComponents();
    Checker checker;
    checker.Folder = fs::path(folder).lexically_normal();
    // A path ending in a slash has an empty filename: "stories/demo/" becomes "stories/demo",
    // whose parent is then "stories" as Name expects.
    if (checker.Folder.filename().empty())
        checker.Folder = checker.Folder.parent_path();
    ValidationReport graph = ValidateFile((checker.Folder / "story.json").string());
    checker.Report.Unreadable = graph.Unreadable;
    for (auto& f : graph.Findings)
        checker.Report.Findings.push_back({checker.Name(checker.Folder / "story.json"), f});
    // If story.json cannot be read, the remaining steps are left out and the report holds only
    // what ValidateFile found.
    if (graph.Unreadable)
        return checker.Report;
    // The order matters: InCatalog is silent until the catalog is loaded, and timeline cues would
    // find no objects or voice-overs before the main scene is.
    checker.LoadCatalog();
    checker.LoadMainScene();
    checker.CheckGraph();
    checker.CheckTexts();
    return checker.Report;
}

} // namespace StoryCtl
