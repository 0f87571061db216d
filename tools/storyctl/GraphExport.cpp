#include "GraphExport.h"

#include "story/graph/StateGraphNodes.h"
#include "story/graph/StoryMapLayout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace StoryCtl
{

using Graph = ::StateGraph::StateGraph;
using ::StateGraph::Chapter;
using ::StateGraph::Node;
using ::StateGraph::NodePort;
using ::StateGraph::StateNode;
using ::StateGraph::StateNodeType;
using ::StateGraph::ToString;
using namespace ::StateGraphNodes;

namespace
{

// The pointers lead into the graph, which must outlive the edges. Label stays empty for outputs of
// nodes that are not decisions.
struct Edge
{
    const Node* From;
    const Node* To;
    std::string Label;
};

// The node's chapter: its own for scenes and title cards, otherwise that of the node it is
// first reached from (walking from the start node).
std::map<const Node*, std::optional<Chapter>> Chapters(const Graph& graph)
{
    // Starts with each node's own chapter and fills the gaps in a breadth-first walk: a decision
    // after a Chapter2 scene gets Chapter2, while a Chapter3 title card behind it keeps its own.
    // Nodes the walk does not reach and that have no chapter of their own stay empty.
    std::map<const Node*, std::optional<Chapter>> result;
    auto own = [](const Node& n) -> std::optional<Chapter>
    {
        if (auto* t = dynamic_cast<const TimelineNode*>(&n))
            return t->Chapter();
        if (auto* c = dynamic_cast<const CutNode*>(&n))
            return c->Chapter();
        return std::nullopt;
    };
    for (auto& node : graph.Nodes())
        result[node.get()] = own(*node);
    std::deque<const Node*> queue;
    std::map<const Node*, bool> seen;
    if (graph.StartNode())
        queue.push_back(graph.StartNode());
    while (!queue.empty())
    {
        const Node* node = queue.front();
        queue.pop_front();
        // A node is queued once for each edge that leads to it from an expanded node. Expanding it
        // only the first time also ends the walk on a story with loops.
        if (seen[node])
            continue;
        seen[node] = true;
        for (NodePort* port : node->Outputs())
            if (Node* next = port->ConnectedNode())
            {
                // Only an empty chapter is filled, so the first neighbour that has one to give
                // decides.
                if (!result[next] && result[node])
                    result[next] = result[node];
                queue.push_back(next);
            }
    }
    return result;
}

std::vector<Edge> Edges(const Graph& graph)
{
    std::vector<Edge> edges;
    for (auto& node : graph.Nodes())
    {
        const auto* decision = dynamic_cast<const DecisionNode*>(node.get());
        std::size_t answer = 0;
        for (NodePort* port : node->Outputs())
        {
            Node* far = port->ConnectedNode();
            if (!far)
                continue;
            std::string label;
            if (decision)
            {
                const auto& texts = *decision->Questions();
                // A decision with more connections than texts gets a visible label instead of an
                // access past the end: with two texts, the third connection reads "(answer 2 has
                // no text)", counted from 0.
                label = answer < texts.size() ? texts[answer]
                                              : "(answer " + std::to_string(answer) + " has no text)";
                ++answer;
            }
            edges.push_back({node.get(), far, label});
        }
    }
    return edges;
}

// Quotes text for DOT. Doubled backslashes keep Graphviz from reading a sequence such as \N in a
// title as its own escape, while a real newline becomes \n and breaks the line of the label.
// Carriage returns are dropped, so CRLF gives one break.
std::string DotString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            continue;
        else
            out += c;
    }
    return out + "\"";
}

std::string Role(const Node& node)
{
    if (auto* s = dynamic_cast<const StateNode*>(&node))
        return std::string(ToString(s->NodeType()));
    return "";
}

bool IsCheckpoint(const Node& node)
{
    auto* t = dynamic_cast<const TimelineNode*>(&node);
    return t && t->IsCheckpoint();
}

std::string NodeStatement(const Graph& graph, const Node& node, const std::set<std::string>* reached)
{
    const std::string kind(KindName(node));
    std::string shape = "box";
    std::string style = "filled";
    std::string fill = "white";
    if (kind == "TimelineNode")
        shape = "box";
    else if (kind == "DecisionNode")
        shape = "diamond", fill = "lightyellow";
    else if (kind == "CutNode")
        shape = "note", fill = "lightblue";
    else if (kind == "StaticPhotoNode")
        shape = "folder", fill = "lavender";
    else if (kind == "MemoryReleaseNode")
        shape = "cylinder", fill = "gray90";
    std::string label = node.Name() + "\n" + kind;
    if (!node.Title().empty())
        label += "\n" + node.Title();
    const std::string role = Role(node);
    const bool ending =
        (kind == "TimelineNode" || kind == "StaticPhotoNode") && (role == "End" || role == "Finish");
    if (ending)
    {
        label += role == "End" ? "\nlosing ending" : "\nfinal ending";
        fill = role == "End" ? "mistyrose" : "palegreen";
    }
    if (IsCheckpoint(node))
    {
        label += "\ncheckpoint";
        style += ",bold";
    }
    if (auto* d = dynamic_cast<const DecisionNode*>(&node); d && !d->Question().empty())
        label += "\n" + d->Question();
    if (reached)
    {
        // Coverage replaces the fill chosen so far: a losing ending that was missed is tomato, not
        // mistyrose. The label still tells which sort of ending it is.
        const bool hit = reached->count(node.Name()) > 0;
        fill = hit ? (ending ? "green3" : "palegreen") : "tomato";
        label += hit ? (ending ? "\nfound" : "\nreached") : (ending ? "\nNOT FOUND" : "\nNOT REACHED");
    }
    std::string statement = "    n" + std::to_string(graph.IndexOf(node)) + " [label=" + DotString(label) +
                            ", shape=" + shape + ", style=" + DotString(style) +
                            ", fillcolor=" + DotString(fill);
    if (IsCheckpoint(node))
        statement += ", peripheries=2";
    if (ending)
        statement += ", penwidth=2";
    if (&node == graph.StartNode())
        statement += ", color=blue";
    return statement + "];\n";
}

} // namespace

std::string ToDot(const Graph& graph, const std::set<std::string>* reached)
{
    auto chapters = Chapters(graph);
    std::string dot =
        "digraph story {\n    graph [charset=\"UTF-8\", rankdir=LR, fontname=\"DejaVu Sans\"];\n"
        "    node [fontname=\"DejaVu Sans\"];\n    edge [fontname=\"DejaVu Sans\"];\n";
    // A chapter missing from this list would lose its node statements, as the loop for nodes
    // without a chapter skips them too. Graphviz would then make bare nodes out of the edges.
    for (Chapter chapter : {Chapter::Chapter1, Chapter::Chapter2, Chapter::Chapter3})
    {
        std::string body;
        for (auto& node : graph.Nodes())
            if (chapters[node.get()] == chapter)
                body += "    " + NodeStatement(graph, *node, reached);
        if (body.empty())
            continue;
        const int index = static_cast<int>(chapter);
        // The name must begin with cluster, or Graphviz draws no frame round the subgraph.
        dot += "    subgraph cluster_chapter" + std::to_string(index + 1) +
               " {\n        label=" + DotString(std::string(ToString(chapter))) +
               ";\n        style=rounded;\n" + body + "    }\n";
    }
    for (auto& node : graph.Nodes())
        if (!chapters[node.get()])
            dot += NodeStatement(graph, *node, reached);
    for (auto& edge : Edges(graph))
    {
        dot += "    n" + std::to_string(graph.IndexOf(*edge.From)) + " -> n" +
               std::to_string(graph.IndexOf(*edge.To));
        if (!edge.Label.empty())
            dot += " [label=" + DotString(edge.Label) + "]";
        dot += ";\n";
    }
    return dot + "}\n";
}

// Edges refer to nodes by index, whereas startNode is a name, or null without a start node.
// Explore reads name, kind and nodeType from this text, so a renamed key would change its report
// and what it takes for an ending.
std::string ToGraphJson(const Graph& graph)
{
    auto chapters = Chapters(graph);
    nlohmann::ordered_json root;
    root["startNode"] = graph.StartNode() ? nlohmann::ordered_json(graph.StartNode()->Name()) : nullptr;
    auto nodes = nlohmann::ordered_json::array();
    for (auto& node : graph.Nodes())
    {
        nlohmann::ordered_json j;
        j["index"] = graph.IndexOf(*node);
        j["name"] = node->Name();
        j["kind"] = KindName(*node);
        if (auto chapter = chapters[node.get()])
            j["chapter"] = ToString(*chapter);
        else
            j["chapter"] = nullptr;
        if (!Role(*node).empty())
            j["nodeType"] = Role(*node);
        j["checkpoint"] = IsCheckpoint(*node);
        nodes.push_back(std::move(j));
    }
    root["nodes"] = std::move(nodes);
    auto edges = nlohmann::ordered_json::array();
    for (auto& edge : Edges(graph))
    {
        nlohmann::ordered_json j;
        j["from"] = graph.IndexOf(*edge.From);
        j["to"] = graph.IndexOf(*edge.To);
        if (!edge.Label.empty())
            j["answer"] = edge.Label;
        edges.push_back(std::move(j));
    }
    root["edges"] = std::move(edges);
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace
{
// These are the kind colours of NodeStatement, to be kept in step with it. SVG does not know the
// X11 name gray90, so its value is written out.
const char* KindFill(const std::string& kind)
{
    if (kind == "DecisionNode")
        return "lightyellow";
    if (kind == "CutNode")
        return "lightblue";
    if (kind == "StaticPhotoNode")
        return "lavender";
    if (kind == "MemoryReleaseNode")
        return "#e5e5e5";
    return "white";
}
} // namespace

std::string ToStoryMapSvg(const Graph& graph, const std::set<std::string>* reached)
{
    using ::StateGraph::StoryMapEnding;
    const ::StateGraph::StoryMapLayout layout = ::StateGraph::LayOutStoryMap(graph);
    constexpr float CellWidth = 190.0f, CellHeight = 80.0f, BoxWidth = 170.0f, BoxHeight = 56.0f;
    // At least one cell each way, so an empty layout still gives a picture of 190 by 80. Three
    // columns and four rows give 570 by 320.
    const float width = CellWidth * static_cast<float>(std::max(1, layout.Columns));
    const float height = CellHeight * static_cast<float>(std::max(1, layout.TotalRows()));
    auto centre = [&](const ::StateGraph::StoryMapNode& node)
    {
        const auto p = layout.Centre(node);
        return std::pair<float, float>{p.X * width, p.Y * height};
    };
    auto number = [](float v) { return std::to_string(static_cast<int>(std::lround(v))); };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                      number(height) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"11\">\n";
    // SVG paints in document order, so the lines come first and the boxes cover their ends.
    for (const auto& edge : layout.Edges)
    {
        const auto [x1, y1] = centre(layout.Nodes[edge.From]);
        const auto [x2, y2] = centre(layout.Nodes[edge.To]);
        svg += "  <line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
               number(y2) + "\" stroke=\"#888\"" + (edge.Backward ? " stroke-dasharray=\"4 3\"" : "") +
               "/>\n";
    }
    for (const auto& node : layout.Nodes)
    {
        const auto [x, y] = centre(node);
        const bool ending = node.Ending != StoryMapEnding::None;
        std::string fill = KindFill(node.Kind);
        if (ending)
            fill = node.Ending == StoryMapEnding::Losing ? "mistyrose" : "palegreen";
        std::string mark;
        if (reached)
        {
            // Only the fill shows coverage; the stroke below still tells losing from final
            // endings. SVG has no colour green3, so a found ending is green here.
            const bool hit = reached->count(node.Name) > 0;
            fill = hit ? (ending ? "green" : "palegreen") : "tomato";
            mark = hit ? (ending ? " (found)" : "") : (ending ? " (NOT FOUND)" : " (NOT REACHED)");
        }
        const std::string stroke = node.Ending == StoryMapEnding::Final    ? "goldenrod"
                                   : node.Ending == StoryMapEnding::Losing ? "firebrick"
                                   : node.IsStart                          ? "blue"
                                                                           : "black";
        // Browsers show the title element as a tooltip, so the full title stays readable where the
        // box shows a shortened one.
        svg += "  <g><title>" + EscapeMarkup(node.Name + ": " + node.Title) + "</title><rect x=\"" +
               number(x - BoxWidth / 2) + "\" y=\"" + number(y - BoxHeight / 2) + "\" width=\"" +
               number(BoxWidth) + "\" height=\"" + number(BoxHeight) + "\" rx=\"4\" fill=\"" + fill +
               "\" stroke=\"" + stroke + "\" stroke-width=\"" + (ending ? "3" : "1") + "\"/>";
        std::string title = node.Title == node.Name ? node.Kind : node.Title;
        if (title.size() > 30)
        {
            // Cut at a character, not inside one: the file must stay UTF-8.
            std::size_t cut = 27;
            // Sizes here are in bytes. A byte of the form 10xxxxxx continues a character, so cut
            // moves back to that character's first byte. With a two-byte character at bytes 26 and
            // 27, cut goes from 27 to 26 and the whole character is left out.
            while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
                --cut;
            title = title.substr(0, cut) + "...";
        }
        svg += "<text x=\"" + number(x) + "\" y=\"" + number(y - 4) + "\" text-anchor=\"middle\">" +
               EscapeMarkup(node.Name + mark) + "</text><text x=\"" + number(x) + "\" y=\"" + number(y + 12) +
               "\" text-anchor=\"middle\" font-size=\"9\">" + EscapeMarkup(title) + "</text></g>\n";
    }
    return svg + "</svg>\n";
}

// Runs dot as a child process with one pipe to its input and one from its output. It throws
// runtime_error if a pipe, the start or dot itself fails. SIGPIPE stays ignored in the whole
// process after the call.
std::string RenderSvg(const std::string& dot)
{
    // A dot that dies early must not take us down with SIGPIPE on the next write.
    std::signal(SIGPIPE, SIG_IGN);
    int input[2];
    int output[2];
    if (pipe(input) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (pipe(output) != 0)
    {
        // The first pipe is already open, and the throw would leak both its ends.
        close(input[0]);
        close(input[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // If the child kept this write end of its own input, it would never see the end of that input.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    // Fixed argv, no shell: nothing of the graph reaches the command line.
    char arg0[] = "dot";
    char arg1[] = "-Tsvg";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "dot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // These ends are for dot alone. With the write end of the output still open here, read would
    // never report the end and the loop below would not stop.
    close(input[0]);
    close(output[1]);
    if (spawned != 0)
    {
        close(input[1]);
        close(output[0]);
        throw std::runtime_error(std::string("cannot run dot (is Graphviz installed?): ") +
                                 std::strerror(spawned));
    }
    // A big graph's DOT text outgrows the pipe buffer while dot already writes: interleave.
    std::string svg;
    std::size_t written = 0;
    bool inputOpen = true;
    char buffer[65536];
    while (true)
    {
        // select overwrites the sets, so they are built anew on each round.
        fd_set readSet;
        fd_set writeSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_SET(output[0], &readSet);
        int maxFd = output[0];
        if (inputOpen)
        {
            FD_SET(input[1], &writeSet);
            maxFd = std::max(maxFd, input[1]);
        }
        if (select(maxFd + 1, &readSet, inputOpen ? &writeSet : nullptr, nullptr, nullptr) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inputOpen && FD_ISSET(input[1], &writeSet))
        {
            ssize_t n = write(input[1], dot.data() + written, dot.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // Closing the pipe tells dot that its input is complete. A failed write ends the input
            // as well, and the exit status of dot is checked below.
            if (n < 0 || written == dot.size())
            {
                close(input[1]);
                inputOpen = false;
            }
        }
        if (FD_ISSET(output[0], &readSet))
        {
            ssize_t n = read(output[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            svg.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // It is still open if dot ended its output before taking the whole input. Closing it before
    // waitpid keeps a dot that waits for more input from blocking us.
    if (inputOpen)
        close(input[1]);
    close(output[0]);
    int status = 0;
    // A signal can interrupt the wait; without another try dot would not be reaped and status
    // would say nothing about it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // Output already read is thrown away unless dot ended by itself with 0, so half a picture is
    // not returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("dot failed to render the graph");
    return svg;
}

// Makes text fit for element content and for attributes in double quotes. Single quotes pass
// unchanged, so an attribute must not be delimited by them. The single pass does not escape its
// own replacements again, and the bytes of UTF-8 characters are copied as they are.
std::string EscapeMarkup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

} // namespace StoryCtl
