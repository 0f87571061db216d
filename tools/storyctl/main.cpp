// storyctl: the author's tool for story graphs. validate, graph, simulate.
#include "ContentChecks.h"
#include "Explore.h"
#include "GraphExport.h"
#include "Simulate.h"
#include "StoryRules.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <sstream>

namespace
{

using namespace StoryCtl;

// Exit codes for calling scripts. 1 is for input that was read but has errors, and also for a
// drawing that could not be rendered.
constexpr int ExitOk = 0;
constexpr int ExitFindings = 1;
// Also returned for a command line that cannot be understood, such as an unknown option or a bad
// --choices list.
constexpr int ExitUnreadable = 2;

// A content folder: the graph and every file it names, checked against each other.
int RunValidateContent(const std::string& folder, const std::string& format)
{
    // The findings are printed in either format before the exit code is chosen, so an unreadable
    // folder still shows its reasons.
    ContentReport report = ValidateContent(folder);
    if (format == "json")
    {
        // ordered_json keeps the keys in the order they are set here, which keeps the output
        // steady for readers and diffs.
        nlohmann::ordered_json root;
        root["folder"] = folder;
        // Created as an array so that no findings prints as [] and not as null.
        auto list = nlohmann::ordered_json::array();
        for (auto& f : report.Findings)
            list.push_back({{"file", f.File},
                            {"severity", f.What.Level == Severity::Error ? "error" : "warning"},
                            {"path", f.What.Path},
                            {"message", f.What.Message}});
        root["findings"] = std::move(list);
        root["errors"] = report.Errors();
        root["warnings"] = report.Warnings();
        // The replace handler matters: by default dump throws on text that is not valid UTF-8, and
        // messages can quote names taken from files.
        std::cout << root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    }
    else
    {
        for (auto& f : report.Findings)
            std::cout << f.File << ": " << (f.What.Level == Severity::Error ? "error" : "warning") << ": "
                      << f.What.Path << ": " << f.What.Message << "\n";
        std::cout << folder << ": " << report.Errors() << (report.Errors() == 1 ? " error, " : " errors, ")
                  << report.Warnings() << (report.Warnings() == 1 ? " warning" : " warnings") << "\n";
    }
    // Checked before the error count, because an unreadable folder may also have errors and must
    // still give 2.
    if (report.Unreadable)
        return ExitUnreadable;
    return report.Errors() > 0 ? ExitFindings : ExitOk;
}

// A folder gets the wider content checks, while a graph file named directly is held to the graph
// rules alone. Both branches use the same output shape and exit codes, except that a content
// finding also names its file.
int RunValidate(const std::string& path, const std::string& format)
{
    if (std::filesystem::is_directory(path))
        return RunValidateContent(path, format);
    ValidationReport report = ValidateFile(path);
    if (format == "json")
    {
        nlohmann::ordered_json root;
        root["file"] = report.File;
        // As with a folder, an empty list has to stay an array.
        auto list = nlohmann::ordered_json::array();
        for (auto& f : report.Findings)
            list.push_back({{"severity", f.Level == Severity::Error ? "error" : "warning"},
                            {"path", f.Path},
                            {"message", f.Message}});
        root["findings"] = std::move(list);
        root["errors"] = report.Errors();
        root["warnings"] = report.Warnings();
        std::cout << root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    }
    else
    {
        for (auto& f : report.Findings)
            std::cout << report.File << ": " << (f.Level == Severity::Error ? "error" : "warning") << ": "
                      << f.Path << ": " << f.Message << "\n";
        std::cout << report.File << ": " << report.Errors()
                  << (report.Errors() == 1 ? " error, " : " errors, ") << report.Warnings()
                  << (report.Warnings() == 1 ? " warning" : " warnings") << "\n";
    }
    // Unreadable again wins over the number of errors.
    if (report.Unreadable)
        return ExitUnreadable;
    return report.Errors() > 0 ? ExitFindings : ExitOk;
}

// Loads a graph for the commands that need a valid one; prints why not otherwise.
std::shared_ptr<::StateGraph::StateGraph> Load(const std::string& path, int& exitCode)
{
    // A folder works here as well, since ResolveStoryPath adds story.json to it. Only loading
    // errors stop the command; the story rules are not run.
    auto result = ::StateGraph::LoadGraphFromFile(ResolveStoryPath(path));
    if (result.Ok())
        return result.Graph;
    for (auto& e : result.Errors)
        std::cerr << e.File << ": error: " << e.Path << ": " << e.Message << "\n";
    // Written only on failure, so the caller's starting value stands when a graph is returned.
    exitCode = result.Unreadable ? ExitUnreadable : ExitFindings;
    return nullptr;
}

// The drawing goes to standard output and problems go to standard error, so the output can be
// redirected to a file.
int RunGraph(const std::string& path, const std::string& format)
{
    int code = ExitOk;
    auto graph = Load(path, code);
    if (!graph)
        return code;
    if (format == "json")
        std::cout << ToGraphJson(*graph);
    else if (format == "map")
        std::cout << ToStoryMapSvg(*graph);
    else if (format == "svg")
    {
        // A failure while rendering becomes a message and exit code 1. The text is inserted into
        // the stream only after RenderSvg has returned.
        try
        {
            std::cout << RenderSvg(ToDot(*graph));
        }
        catch (const std::exception& e)
        {
            std::cerr << "storyctl: " << e.what() << "\n";
            return ExitFindings;
        }
    }
    else
        std::cout << ToDot(*graph);
    return ExitOk;
}

// Fills a copy of the options with the parsed answers. The list is parsed before the graph is
// loaded, so a typing mistake is reported without reading the story.
int RunSimulate(const std::string& path, const std::string& choices, const SimulateOptions& base)
{
    SimulateOptions options = base;
    std::stringstream list(choices);
    std::string item;
    while (std::getline(list, item, ','))
    {
        // Empty items are skipped: an empty string gives no answers, and 0,,2 gives 0 and 2.
        if (item.empty())
            continue;
        try
        {
            std::size_t used = 0;
            // stoi stops at the first character it cannot use, so the length it consumed has to be
            // compared. For 2x it returns 2 with one of two characters used, and the item is
            // refused. A number too large for int throws and ends in the same handler.
            int value = std::stoi(item, &used);
            if (used != item.size() || value < 0)
                throw std::invalid_argument(item);
            options.Choices.push_back(value);
        }
        catch (const std::exception&)
        {
            std::cerr << "storyctl: --choices takes answer numbers separated by commas (0,2,1), not \""
                      << item << "\"\n";
            // A bad list is a mistake on the command line, hence 2 and not 1.
            return ExitUnreadable;
        }
    }
    int code = ExitOk;
    auto graph = Load(path, code);
    if (!graph)
        return code;
    return Simulate(graph, options, std::cout, std::cerr);
}

} // namespace

// These declarations must match their definitions exactly: to the linker, a changed parameter type
// makes a different function.
int RunCatalogBuild(const std::string& folder, const std::string& out, bool progress);
int RunPublish(const std::string& content, const std::string& out);
int RunNewStory(const std::string& folder, const std::string& from, const std::string& storyctlPath);
int RunLangTemplate(const std::string& content, const std::string& out);
int RunLangCheck(const std::string& content, const std::string& language);

// Works in three stages: declare the subcommands with the variables their options fill, parse,
// then run the one that was given. The options keep references to these locals, so the variables
// have to live in this scope until the parse is done.
int main(int argc, char** argv)
{
    CLI::App app{"storyctl: check, draw and walk story graphs"};
    // Exactly one subcommand has to be given. The dispatch at the end relies on this.
    app.require_subcommand(1);

    std::string validatePath;
    std::string validateFormat = "text";
    auto* validate =
        app.add_subcommand("validate", "Check a story graph file (or a content folder with story.json)");
    validate->add_option("path", validatePath, "graph file or content folder")->required();
    // Other values are refused during the parse, so RunValidate can treat whatever is not json as
    // text.
    validate->add_option("--format", validateFormat, "text or json")->check(CLI::IsMember({"text", "json"}));

    std::string graphPath;
    std::string graphFormat = "dot";
    auto* graph = app.add_subcommand("graph", "Draw the story graph");
    graph->add_option("path", graphPath, "graph file or content folder")->required();
    graph
        ->add_option("--format", graphFormat,
                     "dot, json, svg (Graphviz) or map (SVG laid out as the player's story map)")
        ->check(CLI::IsMember({"dot", "json", "svg", "map"}));

    std::string simulatePath;
    std::string choices;
    SimulateOptions simulateOptions;
    // Kept apart from simulateOptions because 0 and an empty string are values a user may give.
    // The option pointers below tell whether they were given at all.
    std::int32_t lives = 0;
    std::string checkpoint;
    auto* simulate = app.add_subcommand("simulate", "Walk the story with the game's rules");
    simulate->add_option("path", simulatePath, "graph file or content folder")->required();
    simulate->add_option("--choices", choices, "answers in order, e.g. 0,2,1 (then 0 for every decision)");
    auto* livesOption =
        simulate->add_option("--lives", lives, "stored lives at the start")->check(CLI::Range(0, 1000000));
    auto* checkpointOption =
        simulate->add_option("--checkpoint", checkpoint, "stored checkpoint to resume at");
    // Writes straight into the options, so without the flag the default of the struct stays.
    simulate
        ->add_option("--max-steps", simulateOptions.MaxEntries,
                     "node entries before the walk counts as a loop")
        ->check(CLI::PositiveNumber);

    std::string catalogFolder;
    std::string catalogOut;
    bool catalogQuiet = false;
    auto* catalog = app.add_subcommand("catalog", "Content catalogs");
    // catalog does nothing by itself and needs build after it.
    catalog->require_subcommand(1);
    auto* catalogBuild = catalog->add_subcommand("build", "Hash a content folder and write its catalog");
    catalogBuild->add_option("folder", catalogFolder, "content folder")
        ->required()
        ->check(CLI::ExistingDirectory);
    catalogBuild->add_option("-o,--out", catalogOut, "catalog file to write (default FOLDER/catalog.json)");
    catalogBuild->add_flag("--quiet", catalogQuiet, "no progress bar");

    std::string publishContent;
    std::string publishOut;
    auto* publish =
        app.add_subcommand("publish", "Write a content folder as a static folder a web server can serve");
    publish->add_option("content", publishContent, "content folder")
        ->required()
        ->check(CLI::ExistingDirectory);
    publish->add_option("out", publishOut, "folder to write (catalog.json and objects/)")->required();

    // Most options bind directly to members and so keep the defaults of the struct. --quiet has
    // its own variable because the member has the opposite sense.
    ExploreOptions exploreOptions;
    bool exploreQuiet = false;
    auto* explore =
        app.add_subcommand("explore", "Play every path of a story with storyplayer and write a report");
    explore->add_option("content", exploreOptions.Content, "content folder")
        ->required()
        ->check(CLI::ExistingDirectory);
    explore->add_option("--out", exploreOptions.OutDir,
                        "folder for report.json, report.html and the paths' traces");
    explore->add_option("--jobs", exploreOptions.Jobs, "players at once (default 4)")
        ->check(CLI::Range(1, 64));
    explore->add_option("--mode", exploreOptions.Mode, "phone or headset")
        ->check(CLI::IsMember({"phone", "headset"}));
    explore->add_option("--player", exploreOptions.Player,
                        "storyplayer binary (default: the one built beside storyctl)");
    explore->add_option("--seconds", exploreOptions.Seconds, "game seconds a path may take (default 900)")
        ->check(CLI::PositiveNumber);
    explore->add_flag("--pictures", exploreOptions.Pictures,
                      "draw with GLES and keep each scene's first frame");
    explore->add_flag("--quiet", exploreQuiet, "no progress bar");

    std::string newFolder;
    // The default folder is fixed when the program is compiled, by a macro that the build has to
    // define.
    std::string newFrom = STORYCTL_TEMPLATE_DIR;
    auto* newStory = app.add_subcommand("new", "Start a new story that plays at once");
    newStory->add_option("folder", newFolder, "folder for the new story (new or empty)")->required();
    newStory->add_option("--from", newFrom,
                         "content folder whose main scene and media recipe it starts from");

    // template and check can share langContent, as lang accepts exactly one of them per run.
    std::string langContent;
    std::string langOut;
    std::string langCode;
    auto* lang = app.add_subcommand("lang", "The story's texts in other languages (lang/CODE.po)");
    lang->require_subcommand(1);
    auto* langTemplate = lang->add_subcommand("template", "Write every text of the story as a PO template");
    langTemplate->add_option("content", langContent, "content folder")
        ->required()
        ->check(CLI::ExistingDirectory);
    langTemplate->add_option("-o,--out", langOut, "file to write (default: standard output)");
    auto* langCheck =
        lang->add_subcommand("check", "Check that each language table has every text of the story");
    langCheck->add_option("content", langContent, "content folder")
        ->required()
        ->check(CLI::ExistingDirectory);
    langCheck->add_option("--lang", langCode, "only lang/CODE.po (default: every table)");

    // Asking for help also arrives as a ParseError. exit prints the fitting text and returns 0 for
    // help; the library's other codes are folded into 2 to fit the codes above.
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        const int code = app.exit(e);
        return code == 0 ? 0 : ExitUnreadable;
    }

    // A subcommand converts to true when it was on the command line. For the nested ones the inner
    // command is tested, since its parent is true for either.
    if (*validate)
        return RunValidate(validatePath, validateFormat);
    if (*langTemplate)
        return RunLangTemplate(langContent, langOut);
    if (*langCheck)
        return RunLangCheck(langContent, langCode);
    if (*newStory)
    {
        // The link gives the path of the running program however it was called. With the
        // error_code overload a failure gives an empty path instead of an exception.
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return RunNewStory(newFolder, newFrom, self.string());
    }
    if (*explore)
    {
        // Without --player the path is worked out from the build tree: /b/tools/storyctl/storyctl
        // leads to /b/src/app/storyplayer. lexically_normal only folds the dots and does not look
        // at the disk, so moving either target in the build means changing this path.
        if (exploreOptions.Player.empty())
        {
            std::error_code ec;
            auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
            exploreOptions.Player =
                (self.parent_path() / "../../src/app/storyplayer").lexically_normal().string();
        }
        exploreOptions.Progress = !exploreQuiet;
        return Explore(exploreOptions);
    }
    if (*catalogBuild)
        return RunCatalogBuild(catalogFolder, catalogOut, !catalogQuiet);
    if (*publish)
        return RunPublish(publishContent, publishOut);
    if (*graph)
        return RunGraph(graphPath, graphFormat);
    // Set only when the flag was given, so --lives 0 stores zero lives while leaving it out stores
    // nothing.
    if (*livesOption)
        simulateOptions.Lives = lives;
    if (*checkpointOption)
        simulateOptions.Checkpoint = checkpoint;
    // With the other subcommands handled above and exactly one required, only simulate can be
    // left.
    return RunSimulate(simulatePath, choices, simulateOptions);
}
