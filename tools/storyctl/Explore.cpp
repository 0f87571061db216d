/*
 * Finds the answer sequences that branch a story, runs the player once for each and reports what
 * the runs reached. EnumeratePaths gets the sequences from repeated dry walks through Simulate,
 * whose printed text is parsed. Explore makes a PathRun of each, starts players with Spawn up to
 * the job limit and polls them, while ReadTrace turns each growing trace file into scenes,
 * endings, warnings and errors. PathRun::Status gives the verdict on one path; the union of the
 * entered nodes then feeds report.json, the story map and report.html.
 */
#include "Explore.h"

#include "GraphExport.h"
#include "Simulate.h"
#include "story/graph/GraphJson.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace StoryCtl
{

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace
{

// One walk of the graph with the game's rules: the answers it gave and where.
struct Walk
{
    bool Valid = true; // false: an answer the decision does not have
    std::vector<int> Answers;
    std::vector<std::string> DecisionAt; // the decision of each answer
    std::vector<std::string> Entered;
};

// Simulate prints its walk into strings and the result is read back from the lines, so their
// wording matters here: "enter ", "answer " and, in the error text, "does not exist". The answers
// returned can outnumber the prefix, as the walk may go on after the prefix is used up.
Walk WalkWith(const std::shared_ptr<::StateGraph::StateGraph>& graph, const std::vector<int>& prefix)
{
    SimulateOptions options;
    options.Choices = prefix;
    options.MaxEntries = 2000;
    std::ostringstream out, err;
    Simulate(graph, options, out, err);
    Walk walk;
    walk.Valid = err.str().find("does not exist") == std::string::npos;
    std::istringstream lines(out.str());
    std::string line, lastNode;
    while (std::getline(lines, line))
    {
        if (line.rfind("enter ", 0) == 0)
        {
            // The name runs from position 6 to the next space. In "enter Intro now" that space is
            // at 11, and 11 - 6 gives the five letters of Intro. Without a second space the count
            // is huge and substr takes the rest.
            lastNode = line.substr(6, line.find(' ', 6) - 6);
            walk.Entered.push_back(lastNode);
        }
        else if (line.rfind("answer ", 0) == 0)
        {
            walk.Answers.push_back(std::stoi(line.substr(7)));
            walk.DecisionAt.push_back(lastNode);
        }
    }
    return walk;
}

std::string Join(const std::vector<int>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

// The contact sheet's picture of a scene is this long after its entry: the entry frame itself
// is black, a scene's video fading in from black over its first second.
constexpr const char* ContactSheetDelayText = "1.5";

// What one played path showed.
struct PathRun
{
    std::vector<int> Answers;
    // Holds the trace, log, data and pictures of this path alone, so players running side by side
    // do not write to the same files.
    fs::path Dir;
    // Valid only after Spawn succeeded. A run that did not start is kept off the active list,
    // because its id must not reach kill or waitpid.
    pid_t Pid = -1;
    bool Running = false;
    bool KilledAtEnd = false; // we stopped it after the victory screen
    int Exit = -1;
    int Signal = 0;
    std::uintmax_t TraceOffset = 0;
    // Start of a line whose newline has not been read yet, kept for the next look.
    std::string Pending;
    struct Entry
    {
        std::string Node;
        double Time = 0;
        std::size_t Event = 0; // with pictures: the number of the frame saved for the entry
    };
    long long LastEventFrame = -1;
    std::size_t Events = 0;
    // Nodes of whatever kind in the order of entry; one entered twice is listed twice.
    std::vector<Entry> Scenes;
    std::vector<std::string> Warnings;
    std::vector<std::string> Errors;
    std::vector<std::string> Endings;
    bool FinishEntered = false;
    bool Victory = false;

    // The first matching case wins: a signal that is not our own stop, then an error line, then a
    // missing victory. So a path with a victory and an error line is "error", and one we stopped
    // at the victory screen is "finished" although a signal ended it.
    std::string Status() const
    {
        if (Signal != 0 && !KilledAtEnd)
            return "crashed";
        if (!Errors.empty())
            return "error";
        if (!Victory)
            return Exit == 0 || KilledAtEnd ? "stopped before an ending" : "exit " + std::to_string(Exit);
        return "finished";
    }
    bool Ok() const { return Status() == "finished"; }
};

// Reads the trace lines written since the last look.
void ReadTrace(PathRun& run, const std::set<std::string>& finishNodes, const std::set<std::string>& endNodes)
{
    std::ifstream in(run.Dir / "trace.jsonl", std::ios::binary);
    if (!in)
        return;
    in.seekg(static_cast<std::streamoff>(run.TraceOffset));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run.TraceOffset += chunk.size();
    // The player may be in the middle of a line, so the chunk is joined to the leftover and only
    // text up to a newline is parsed. A record that arrives in two halves is thus parsed once,
    // whole.
    run.Pending += chunk;
    std::size_t start = 0, end = 0;
    while ((end = run.Pending.find('\n', start)) != std::string::npos)
    {
        const std::string line = run.Pending.substr(start, end - start);
        start = end + 1;
        Json record = Json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.contains("msg"))
            continue;
        const std::string msg = record["msg"].get<std::string>();
        const std::string level = record.value("level", "");
        // The player saves one picture per frame with a line containing "enter ".
        const long long frame = record.value("frame", -1LL);
        // Entries in one frame share a picture: "enter " lines at frames 10, 10 and 55 get the
        // events 1, 1 and 2. The text counts anywhere in the message here, but only a message that
        // begins with it becomes a scene below.
        if (msg.find("enter ") != std::string::npos && frame != run.LastEventFrame)
        {
            run.LastEventFrame = frame;
            ++run.Events;
        }
        if (level == "error" || level == "critical")
            run.Errors.push_back(msg);
        else if (level == "warning" || level == "warn")
            run.Warnings.push_back(msg);
        if (msg.rfind("enter ", 0) == 0)
        {
            const std::string node = msg.substr(6, msg.find(' ', 6) - 6);
            run.Scenes.push_back({node, record.value("t", 0.0), run.Events});
            if (finishNodes.count(node))
                run.FinishEntered = true;
            if (finishNodes.count(node) || endNodes.count(node))
                run.Endings.push_back(node);
        }
        else if (run.FinishEntered && msg.rfind("GameOverHandler: shows", 0) == 0)
            run.Victory = true;
    }
    run.Pending.erase(0, start);
}

// Starts the player for one path without waiting for it. On false the reason is in Errors, which
// makes the run's status "error".
bool Spawn(PathRun& run, const ExploreOptions& options)
{
    fs::create_directories(run.Dir);
    // A trace left from an earlier exploration would be read from offset 0 as if this run had
    // written it.
    fs::remove(run.Dir / "trace.jsonl");
    std::vector<std::string> args = {options.Player,
                                     "--headless",
                                     "--fixed-step",
                                     "30",
                                     "--content",
                                     options.Content,
                                     "--mode",
                                     options.Mode,
                                     "--reset-progress",
                                     "--data",
                                     (run.Dir / "data").string(),
                                     "--seconds",
                                     std::to_string(static_cast<int>(options.Seconds)),
                                     "--trace",
                                     (run.Dir / "trace.jsonl").string(),
                                     "--autoplay",
                                     "--select",
                                     "touch"};
    // Each path is played as a player starts it: on the start screen (portrait), a new game,
    // the notice's button for the mode. A story without a start screen opens its main scene.
    if (fs::exists(fs::path(options.Content) / "scenes" / "Init.scene.json"))
        args.insert(args.end(), {"--start", "new", "--size", "720x1280"});
    else
        args.insert(args.end(), {"--scene", "Main_VideoPlayer"});
    if (!run.Answers.empty())
        args.insert(args.end(), {"--choices", Join(run.Answers)});
    // ReadTrace counts messages by the same "enter " text that is passed here. The two must stay
    // alike, or the picture numbers no longer match the entries.
    if (options.Pictures)
        args.insert(args.end(),
                    {"--screenshots", (run.Dir / "shots").string(), "--screenshot-every", "100000",
                     "--screenshot-on", "enter ", "--screenshot-delay", ContactSheetDelayText});
    else
        args.insert(args.end(), {"--renderer", "null"});

    // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = (run.Dir / "player.log").string();
    // The order matters: stdout goes to the log first, then stderr becomes a copy of it. The other
    // way round stderr would follow our own stdout. With /dev/null as input the players do not
    // read from the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // This call does not search PATH, unlike posix_spawnp, so Player must be a usable path. It
    // returns the error number instead of setting errno.
    const int spawned =
        posix_spawn(&run.Pid, options.Player.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        run.Errors.push_back("storyplayer could not be started: " + std::string(std::strerror(spawned)));
        return false;
    }
    run.Running = true;
    return true;
}

// The carriage return redraws the same line. With 3 of 8 paths done, 30 * 3 / 8 gives 11 marks and
// 19 dots; a total of 0 shows a full bar instead of dividing by zero.
void DrawProgress(std::size_t done, std::size_t total, std::size_t failed)
{
    constexpr int Width = 30;
    const int filled = total ? static_cast<int>(Width * done / total) : Width;
    std::cerr << "\rexplore [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(Width - filled), '.') << "] " << done << "/" << total
              << " paths";
    if (failed)
        std::cerr << ", " << failed << " failed";
    std::cerr << std::flush;
}

} // namespace

// Searches breadth-first over answer prefixes: each decision first met beyond the prefix queues
// its alternatives. If the empty prefix yields the answers 0,0 at decisions A and B, the queue
// gets {1}, {2}, {0,1} and {0,2}. If the second decision were A again, it would get only {1} and
// {2}.
std::vector<std::vector<int>> EnumeratePaths(const std::shared_ptr<::StateGraph::StateGraph>& graph)
{
    std::vector<std::vector<int>> paths;
    std::set<std::vector<int>> seen;
    // This is a queue with one empty prefix in it, not an empty queue; the first walk has no
    // answers prescribed.
    std::deque<std::vector<int>> queue{{}};
    constexpr std::size_t MaxPaths = 512; // a story with more is explored by its first paths only
    while (!queue.empty() && paths.size() < MaxPaths)
    {
        const std::vector<int> prefix = queue.front();
        queue.pop_front();
        const Walk walk = WalkWith(graph, prefix);
        if (!walk.Valid || !seen.insert(walk.Answers).second)
            continue;
        paths.push_back(walk.Answers);
        std::set<std::string> met;
        for (std::size_t i = 0; i < walk.Answers.size(); ++i)
        {
            // Recorded before the prefix test, so that a decision inside the prefix counts as met.
            // Otherwise a loop back to it would branch again on each round and the queue would
            // keep growing.
            const bool first = met.insert(walk.DecisionAt[i]).second;
            // Answers inside the prefix were already branched by the walk that queued it.
            if (i < prefix.size() || !first)
                continue;
            // Decisions have at most three answers; one that does not exist makes an invalid walk.
            for (int answer = 1; answer <= 2; ++answer)
            {
                // Keeps the answers before this decision and replaces its own. Trying only 1 and 2
                // relies on the walk answering 0 where the prefix has run out.
                std::vector<int> next(walk.Answers.begin(), walk.Answers.begin() + static_cast<long>(i));
                next.push_back(answer);
                queue.push_back(std::move(next));
            }
        }
    }
    return paths;
}

int Explore(const ExploreOptions& options)
{
    auto loaded = ::StateGraph::LoadGraphFromFile((fs::path(options.Content) / "story.json").string());
    if (!loaded.Ok())
    {
        for (auto& e : loaded.Errors)
            std::cerr << e.File << ": error: " << e.Path << ": " << e.Message << "\n";
        return 2;
    }
    auto graph = loaded.Graph;
    const Json graphJson = Json::parse(ToGraphJson(*graph));
    std::set<std::string> finishNodes, endNodes;
    for (auto& node : graphJson["nodes"])
    {
        const std::string role = node.value("nodeType", "");
        const std::string kind = node.value("kind", "");
        // A role makes an ending only on these two kinds. NodeStatement applies the same test, so
        // the map and the report agree on what an ending is.
        if (kind != "TimelineNode" && kind != "StaticPhotoNode")
            continue;
        if (role == "Finish")
            finishNodes.insert(node["name"].get<std::string>());
        else if (role == "End")
            endNodes.insert(node["name"].get<std::string>());
    }

    std::vector<PathRun> runs;
    for (auto& answers : EnumeratePaths(graph))
    {
        PathRun run;
        run.Answers = answers;
        run.Dir = fs::path(options.OutDir) / "paths" / std::to_string(runs.size() + 1);
        runs.push_back(std::move(run));
    }
    std::error_code ignored;
    fs::create_directories(options.OutDir, ignored);

    // Up to Jobs players at once; each is watched through its trace.
    std::size_t next = 0, done = 0, failed = 0;
    std::vector<std::size_t> active;
    if (options.Progress)
        DrawProgress(0, runs.size(), 0);
    while (done < runs.size())
    {
        // With 0 jobs or fewer nothing would start and the outer loop would not end, hence at
        // least one. A player that fails to start counts as done at once, since no exit will be
        // seen for it.
        while (active.size() < static_cast<std::size_t>(std::max(1, options.Jobs)) && next < runs.size())
        {
            if (Spawn(runs[next], options))
                active.push_back(next);
            else
                ++done, ++failed;
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto it = active.begin(); it != active.end();)
        {
            PathRun& run = runs[*it];
            ReadTrace(run, finishNodes, endNodes);
            if (run.Victory && !run.KilledAtEnd)
            {
                // The victory screen is the end of the path; what follows is the start screen.
                run.KilledAtEnd = true;
                // The child has not been reaped yet, so the id still belongs to it. KilledAtEnd,
                // set just before, makes this happen once and keeps Status from calling the signal
                // a crash.
                kill(run.Pid, SIGTERM);
            }
            int status = 0;
            // WNOHANG returns 0 at once while the player runs, so one slow path does not hold up
            // the others.
            if (waitpid(run.Pid, &status, WNOHANG) == run.Pid)
            {
                // Lines written between the last look and the exit are still unread. The verdict
                // below needs them, as an error or the victory may be among them.
                ReadTrace(run, finishNodes, endNodes);
                run.Running = false;
                if (WIFEXITED(status))
                    run.Exit = WEXITSTATUS(status);
                else if (WIFSIGNALED(status))
                    run.Signal = WTERMSIG(status);
                ++done;
                if (!run.Ok())
                    ++failed;
                if (options.Progress)
                    DrawProgress(done, runs.size(), failed);
                it = active.erase(it);
            }
            else
                ++it;
        }
    }
    if (options.Progress)
        std::cerr << "\n";

    // What the paths reached together.
    std::set<std::string> reached;
    for (auto& run : runs)
        for (auto& scene : run.Scenes)
            reached.insert(scene.Node);
    // Turns false on a node no path entered or on a path that is not Ok, and decides the page's
    // headline and the exit code.
    bool ok = true;
    Json report;
    report["content"] = options.Content;
    report["mode"] = options.Mode;
    auto nodes = Json::array();
    auto endings = Json::array();
    std::vector<std::string> unreached;
    for (auto& node : graphJson["nodes"])
    {
        const std::string name = node["name"].get<std::string>();
        const bool hit = reached.count(name) > 0;
        nodes.push_back({{"name", name}, {"kind", node["kind"]}, {"reached", hit}});
        if (finishNodes.count(name) || endNodes.count(name))
            endings.push_back(
                {{"name", name}, {"kind", finishNodes.count(name) ? "final" : "losing"}, {"found", hit}});
        if (!hit)
        {
            ok = false;
            unreached.push_back(name);
        }
    }
    report["nodes"] = nodes;
    report["endings"] = endings;
    auto paths = Json::array();
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        auto& run = runs[i];
        ok = ok && run.Ok();
        auto scenes = Json::array();
        for (auto& s : run.Scenes)
            scenes.push_back({{"node", s.Node}, {"t", s.Time}});
        paths.push_back({{"index", i + 1},
                         {"answers", run.Answers},
                         {"status", run.Status()},
                         {"scenes", scenes},
                         {"endings", run.Endings},
                         {"warnings", run.Warnings},
                         {"errors", run.Errors},
                         {"dir", run.Dir.string()}});
    }
    report["paths"] = paths;
    report["ok"] = ok;
    // By default dump throws on text that is not UTF-8, such as a folder name in another encoding;
    // replace writes a substitute character instead.
    std::ofstream(fs::path(options.OutDir) / "report.json")
        << report.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";

    // The page: the map, the paths, the contact sheet.
    std::string svg;
    try
    {
        const std::string dot = ToDot(*graph, &reached);
        std::ofstream(fs::path(options.OutDir) / "story-map.dot") << dot;
        svg = RenderSvg(dot);
        std::ofstream(fs::path(options.OutDir) / "story-map.svg") << svg;
        // Drops what stands before the svg element, such as the XML declaration, as it has no
        // place inside an HTML page. If there is no such element, min turns npos into the size,
        // and the map is empty instead of substr throwing.
        svg = svg.substr(std::min(svg.find("<svg"), svg.size()));
    }
    catch (const std::exception& e)
    {
        // Without Graphviz the map is drawn as the player's story map screen draws it.
        svg = "<p>" + EscapeMarkup(e.what()) +
              "; the map below is laid out like the player's story map.</p>" +
              ToStoryMapSvg(*graph, &reached);
    }
    std::ostringstream html;
    html << "<!doctype html><html><head><meta charset=\"utf-8\"><title>Story explore: "
         << EscapeMarkup(options.Content)
         << "</title><style>body{font-family:sans-serif}td,th{border:1px solid #ccc;padding:2px "
            "6px;vertical-align:top}"
            "table{border-collapse:collapse}.bad{background:#fdd}.good{background:#dfd}img{width:240px}</"
            "style></head><body>"
         << "<h1>" << EscapeMarkup(options.Content) << " (" << EscapeMarkup(options.Mode)
         << ")</h1><p class=\"" << (ok ? "good" : "bad") << "\">" << runs.size() << " paths, "
         << (ok ? "all reach their ending" : "findings below") << "</p>";
    if (!unreached.empty())
    {
        html << "<p class=\"bad\">Reached by no path:";
        for (auto& n : unreached)
            html << " " << EscapeMarkup(n);
        html << "</p>";
    }
    html << "<h2>Story map</h2>" << svg
         << "<h2>Paths</h2><table><tr><th>#</th><th>answers</th><th>status</th>"
         << "<th>scenes (entry time s)</th><th>warnings and errors</th></tr>";
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        auto& run = runs[i];
        html << "<tr class=\"" << (run.Ok() ? "good" : "bad") << "\"><td>" << i + 1 << "</td><td>"
             << Join(run.Answers) << "</td><td>" << EscapeMarkup(run.Status()) << "</td><td>";
        // The time is cut to tenths, not rounded: 12.37 becomes 123 and then 12.3.
        for (auto& s : run.Scenes)
            html << EscapeMarkup(s.Node) << " (" << static_cast<int>(s.Time * 10) / 10.0 << ") ";
        html << "</td><td>";
        for (auto& e : run.Errors)
            html << "<b>error</b> " << EscapeMarkup(e) << "<br>";
        for (auto& w : run.Warnings)
            html << "warning " << EscapeMarkup(w) << "<br>";
        html << "</td></tr>";
    }
    html << "</table>";
    if (options.Pictures)
    {
        // One picture per node that shows a picture of its own, from the first path that
        // entered it; a decision is answered within a second by the autoplay and then fades to
        // black, a memory release shows nothing.
        html << "<h2>Contact sheet</h2><p>Each scene, title card and photo sequence as the first path "
                "that entered it shows it "
             << ContactSheetDelayText
             << " s of game time after its entry: a scene once its video has faded in from black, a "
                "card with its sparks, a photo sequence with its first photo.</p><div>";
        std::set<std::string> pictured;
        for (auto& node : graphJson["nodes"])
            if (const std::string kind = node.value("kind", "");
                kind == "TimelineNode" || kind == "CutNode" || kind == "StaticPhotoNode")
                pictured.insert(node["name"].get<std::string>());
        std::set<std::string> shown;
        for (auto& run : runs)
        {
            for (auto& s : run.Scenes)
            {
                char name[32];
                // Event 7 gives event-00007.png; the number is the one ReadTrace counted for this
                // entry.
                std::snprintf(name, sizeof name, "event-%05zu.png", s.Event);
                const fs::path picture = run.Dir / "shots" / name;
                // The insert must stay last: it marks the node as shown, and a path that has no
                // picture file must leave the place to a later one.
                if (!pictured.count(s.Node) || !fs::exists(picture) || !shown.insert(s.Node).second)
                    continue;
                // The link is relative to the output folder, so that folder can be moved as a
                // whole.
                html << "<figure style=\"display:inline-block\"><img src=\""
                     << EscapeMarkup(fs::relative(picture, options.OutDir).string()) << "\"><figcaption>"
                     << EscapeMarkup(s.Node) << "</figcaption></figure>";
            }
        }
        html << "</div>";
    }
    html << "</body></html>\n";
    std::ofstream(fs::path(options.OutDir) / "report.html") << html.str();

    for (std::size_t i = 0; i < runs.size(); ++i)
        if (!runs[i].Ok())
        {
            std::cerr << "path " << i + 1 << " (" << Join(runs[i].Answers) << "): " << runs[i].Status();
            if (!runs[i].Errors.empty())
                std::cerr << ": " << runs[i].Errors.front();
            std::cerr << "\n";
        }
    for (auto& n : unreached)
        std::cerr << "reached by no path: " << n << "\n";
    std::cout << (fs::path(options.OutDir) / "report.html").string() << ": " << runs.size() << " paths, "
              << reached.size() << "/" << graphJson["nodes"].size() << " nodes reached, "
              << (ok ? "ok" : "findings") << "\n";
    return ok ? 0 : 1;
}

} // namespace StoryCtl
