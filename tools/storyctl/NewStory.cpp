// storyctl new: a story that plays at once, made from the demo's scene and media recipe.
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace
{

// Without a target the port has no connections key. A link is written on the output side only:
// Port("Output", "output", "Ch1_Question", "Enter") holds one connection to port Enter of
// Ch1_Question, and the Enter port itself names no source.
Json Port(const std::string& name, const std::string& direction, const std::string& to = "",
          const std::string& toPort = "")
{
    Json port = {{"name", name}, {"direction", direction}};
    if (!to.empty())
        port["connections"] = Json::array({{{"node", to}, {"port", toPort}}});
    return port;
}

// One file name serves both references: ch1_start gives timeline/ch1_start and video/ch1_start.
// The node comes back without ports, which StoryGraph adds for each scene.
Json Scene(const std::string& name, const std::string& file, const std::string& role, int x, int y)
{
    Json node = {{"kind", "TimelineNode"},
                 {"name", name},
                 {"position", {{"x", x}, {"y", y}}},
                 {"chapter", "Chapter1"},
                 {"nodeType", role},
                 {"timelineAssetReference", "timeline/" + file},
                 {"videoAssetReference", "video/" + file}};
    return node;
}

// One decision with two answers, a losing and a final ending; Slovak like the player's texts.
Json StoryGraph()
{
    // Node name and file name must differ only in case, because RunNewStory lower-cases Ch1_Start
    // to find timeline/ch1_start for its director.
    Json start = Scene("Ch1_Start", "ch1_start", "Start", 0, 0);
    start["isCheckpoint"] = true;
    start["endsWithDecision"] = true;
    // The same amount is written out in the info panel text that RunNewStory sets, so change both
    // together.
    start["savingsValue"] = 10000;
    start["ports"] = Json::array({Port("Input", "input"), Port("Output", "output", "Ch1_Question", "Enter")});
    // The answer ports follow the order of the texts in questions: Answer 0 belongs to the first
    // text and leads to Ch1_Saved, Answer 1 to the second and leads to Ch1_Spent.
    Json question = {
        {"kind", "DecisionNode"},
        {"name", "Ch1_Question"},
        {"position", {{"x", 300}, {"y", 0}}},
        {"question", "Čo urobíte s úsporami?"},
        {"questions", Json::array({"Odložiť si ich", "Minúť ich hneď"})},
        {"ports", Json::array({Port("Enter", "input"), Port("Answer 0", "output", "Ch1_Saved", "Input"),
                               Port("Answer 1", "output", "Ch1_Spent", "Input")})}};
    // The role decides what the ending does: Finish completes the game, while the End role of
    // Ch1_Spent costs a life.
    Json saved = Scene("Ch1_Saved", "ch1_saved", "Finish", 600, -100);
    saved["endTexture"] = "texture/ch1_saved_end";
    saved["voiceOver"] = "audio/vo_ch1_saved";
    saved["ports"] = Json::array({Port("Input", "input")});
    Json spent = Scene("Ch1_Spent", "ch1_spent", "End", 600, 100);
    spent["endTexture"] = "texture/ch1_spent_end";
    spent["voiceOver"] = "audio/vo_ch1_spent";
    spent["ports"] = Json::array({Port("Input", "input")});
    return {{"$schema", "../schema/story-graph.schema.json"},
            {"version", 1},
            {"startNode", "Ch1_Start"},
            {"nodes", Json::array({start, question, saved, spent})}};
}

// A null argument leaves the argument key out, so SignalShowHUD has none while
// SignalStartVoiceOver carries the name of its clip.
Json Cue(double time, const std::string& operation, const Json& argument = nullptr)
{
    Json cue = {
        {"time", time}, {"operation", operation}, {"target", {{"component", "TimelinePlayerController"}}}};
    if (!argument.is_null())
        cue["argument"] = argument;
    return cue;
}

Json Timeline(const std::string& name, double duration, Json markers)
{
    // Timeline files lie one folder deeper than story.json, so this path climbs one level more to
    // reach the same schema folder.
    return {{"$schema", "../../schema/timeline.schema.json"},
            {"name", name},
            {"duration", duration},
            {"markers", std::move(markers)}};
}

// Creates missing parent folders and replaces an existing file. A stream error returns false, but
// a folder that cannot be created throws std::filesystem::filesystem_error.
bool Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int RunNewStory(const std::string& folder, const std::string& from, const std::string& storyctlPath)
{
    const fs::path out(folder);
    const fs::path demo(from);
    // An existing but empty folder is accepted. Refusing any other keeps the files written below
    // from replacing someone's story.
    if (fs::exists(out) && !fs::is_empty(out))
    {
        std::cerr << "storyctl: " << folder << " exists and is not empty; a new story needs a new folder\n";
        return 2;
    }
    const fs::path recipe = demo / "make-media";
    const fs::path scene = demo / "scenes" / "Main_VideoPlayer.scene.json";
    // Both are checked before the first write, so a wrong demo folder leaves nothing half made
    // behind.
    if (!fs::exists(recipe) || !fs::exists(scene))
    {
        std::cerr << "storyctl: " << from
                  << " has no make-media and scenes/Main_VideoPlayer.scene.json to start from\n";
        return 2;
    }

    // From here ok gathers the results of Write. After the first failure the && skips the later
    // writes, and the message comes once near the end.
    bool ok = Write(out / "story.json", StoryGraph().dump(2) + "\n");
    // The names must match the files StoryGraph gives to Scene. For example, ch1_start becomes
    // timeline/ch1_start.timeline.json, and its meta file carries the reference timeline/ch1_start
    // that the node uses.
    const struct
    {
        const char* Name;
        double Duration;
        Json Markers;
    } timelines[] = {
        {"ch1_start", 4.0,
         Json::array({Cue(0.0, "SignalShowHUD"), Cue(0.5, "SignalShowInfo"),
                      Cue(1.0, "SignalStartVoiceOver", "vo_ch1_start"), Cue(2.0, "ShowLifeCounterHud")})},
        {"ch1_saved", 4.0, Json::array({Cue(0.0, "SignalShowHUD")})},
        {"ch1_spent", 4.0, Json::array({Cue(0.0, "SignalShowHUD")})},
    };
    for (auto& t : timelines)
    {
        const fs::path file = out / "timeline" / (std::string(t.Name) + ".timeline.json");
        ok = ok && Write(file, Timeline(t.Name, t.Duration, t.Markers).dump(2) + "\n");
        ok = ok &&
             Write(fs::path(file.string() + ".meta.json"),
                   Json({{"reference", "timeline/" + std::string(t.Name)}, {"labels", {"chapter1"}}}).dump() +
                       "\n");
    }

    // The demo's main scene, its voice-over list holding this story's voice-overs.
    Json main = Json::parse(std::ifstream(scene), nullptr, false);
    // With exceptions turned off, parse returns a discarded value for bad JSON, so this test must
    // come before main is used.
    if (main.is_discarded())
    {
        std::cerr << "storyctl: " << scene.string() << " is not valid JSON\n";
        return 2;
    }
    // These are the clip of the start scene's cue, which is named there without the audio folder,
    // and the two voiceOver references of the endings. A voice-over added to the story belongs
    // here too.
    const Json voiceOvers = Json::array({"audio/vo_ch1_start", "audio/vo_ch1_saved", "audio/vo_ch1_spent"});
    // A std::function, because the lambda calls itself to reach components at any depth of the
    // object tree. Only VoiceOverClips components that already have fields are changed.
    std::function<void(Json&)> setVoiceOvers = [&](Json& object)
    {
        for (auto& component : object["components"])
            if (component.value("type", "") == "VoiceOverClips" && component.contains("fields"))
                component["fields"]["_voiceOvers"] = voiceOvers;
        if (object.contains("children"))
            for (auto& child : object["children"])
                setVoiceOvers(child);
    };
    for (auto& object : main["objects"])
        setVoiceOvers(object);
    // One director and controller per video scene of this story, made from the demo's first.
    for (auto& object : main["objects"])
    {
        if (object.value("name", "") != "Timelines" || !object.contains("children") ||
            object["children"].empty())
            continue;
        // A copy, not a reference, since the children it comes from are replaced below.
        const Json model = object["children"][0];
        const std::string modelName = model.value("name", "");
        Json children = Json::array();
        Json directors = Json::array();
        for (const char* name : {"Ch1_Start", "Ch1_Saved", "Ch1_Spent"})
        {
            // Renaming in the dumped text changes the model's name wherever it occurs, so ids and
            // references that contain it follow along with the name field.
            std::string text = model.dump();
            // The search goes on behind the inserted name. If the new name contains the old one,
            // searching again from the same place would find it forever.
            for (std::size_t at = 0; (at = text.find(modelName, at)) != std::string::npos;
                 at += std::string(name).size())
                text.replace(at, modelName.size(), name);
            Json child = Json::parse(text);
            std::string file = name;
            // Ch1_Saved becomes ch1_saved, the file name used under timeline. The cast is needed
            // because std::tolower is undefined for negative char values.
            for (auto& c : file)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (auto& component : child["components"])
            {
                auto& fields = component["fields"];
                if (component.value("type", "") == "TimelineDirector")
                    fields["_timeline"] = "timeline/" + file;
                // Each existing line gets the same text, so the number of lines stays as in the
                // model.
                if (fields.contains("_infoPanelTexts"))
                    for (auto& line : fields["_infoPanelTexts"])
                        line = "Máte našetrených 10 000 €.";
            }
            children.push_back(child);
            directors.push_back({{"id", std::string("director_") + name}});
        }
        object["children"] = children;
        // The manager's list must name the new directors in place of the demo's; it has the same
        // order as the children, with ids such as director_Ch1_Start.
        for (auto& component : object["components"])
            if (component.value("type", "") == "TimelineManager")
                component["fields"]["_timelineDirectors"] = directors;
    }
    ok = ok && Write(out / "scenes" / "Main_VideoPlayer.scene.json", main.dump(2) + "\n");
    // Needs the scenes folder that the Write above creates. Unlike Write, copy_file throws on
    // failure and does not clear ok.
    fs::copy_file(demo / "scenes" / "Main_VideoPlayer.scene.json.meta.json",
                  out / "scenes" / "Main_VideoPlayer.scene.json.meta.json");

    // The recipe makes placeholder media from the texts of the graph; its catalog is written
    // with this storyctl.
    std::ifstream in(recipe);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    // In the shell, a STORYCTL variable that is set and not empty still wins; the path put in here
    // is only the fallback. A recipe without this text is copied unchanged.
    const std::string hook = "storyctl=${STORYCTL:-}";
    if (const auto at = script.find(hook); at != std::string::npos)
        script.replace(at, hook.size(), "storyctl=${STORYCTL:-" + storyctlPath + "}");
    ok = ok && Write(out / "make-media", script);
    // The recipe's places: the demo's drawer and its places, described for this story's scenes.
    Json places = Json::parse(std::ifstream(demo / "places.json"), nullptr, false);
    // Places are optional: a demo without a readable places.json or without places.py still gives
    // a complete story.
    if (!places.is_discarded() && fs::exists(demo / "places.py"))
    {
        // The keys are the video references of the graph's scenes, and those of the stills are its
        // endTexture values. Other parts of the demo's places.json are kept.
        places["scenes"] = {
            {"video/ch1_start",
             {{"place", "city_square"}, {"light", "morning"}, {"title", "Začiatok príbehu"}}},
            {"video/ch1_saved", {{"place", "new_house"}, {"light", "afternoon"}, {"title", "Vlastný dom"}}},
            {"video/ch1_spent",
             {{"place", "rented_room"}, {"light", "dusk"}, {"title", "Prázdna peňaženka"}}}};
        places["stills"] = {{"texture/ch1_saved_end",
                             {{"place", "new_house"}, {"light", "sunset"}, {"title", "Vitajte doma"}}},
                            {"texture/ch1_spent_end",
                             {{"place", "rented_room"}, {"light", "night"}, {"title", "Úspory sú preč"}}}};
        // The new graph has no photo nodes, so the demo's photos are dropped.
        places["photos"] = Json::object();
        ok = ok && Write(out / "places.json", places.dump(2) + "\n");
        fs::copy_file(demo / "places.py", out / "places.py");
    }
    // Write creates a plain file, so the script needs its execute bits added; the add option keeps
    // the read and write bits it has.
    fs::permissions(out / "make-media",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    if (!ok)
    {
        std::cerr << "storyctl: could not write " << folder << "\n";
        return 2;
    }
    std::cout << "A new story in " << folder << ". Make its media, then play it:\n"
              << "  " << (out / "make-media").string() << "\n"
              << "  storyplayer --content " << folder << "\n";
    return 0;
}
