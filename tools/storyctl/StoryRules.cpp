/*
 * Turns a story graph into a list of findings, each with a severity, a path into the JSON and a
 * message. ValidateFile resolves the path and loads the graph, and the rules run only on a graph
 * that loaded. CheckStoryRules goes over the nodes in passes: names first, then a walk from the
 * start node, then the rules of each node, and last the search for decision loops. The map of
 * first names and the set of reached nodes from the early passes feed the later ones, so that
 * order has to stay. The graph itself is only read.
 */
#include "StoryRules.h"

#include "story/graph/StateGraphNodes.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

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

// Adds each comparison as 0 or 1, so the count is taken anew from Findings at every call.
int ValidationReport::Errors() const
{
    int n = 0;
    for (auto& f : Findings)
        n += f.Level == Severity::Error;
    return n;
}

// Whatever is not an Error is a warning: five findings with two errors give three. A third
// Severity value would be counted here as well.
int ValidationReport::Warnings() const
{
    return static_cast<int>(Findings.size()) - Errors();
}

// The error_code overload keeps a missing path from throwing. Such a path comes back unchanged,
// and the load that follows has to report it.
std::string ResolveStoryPath(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return (std::filesystem::path(path) / "story.json").string();
    return path;
}

// The node's position in the graph makes the path, so index 3 gives $.nodes[3]. Callers append a
// member such as .ports to it.
std::string NodePath(const Graph& graph, const Node& node)
{
    return "$.nodes[" + std::to_string(graph.IndexOf(node)) + "]";
}

namespace
{

// For messages only: a quote inside the name is not escaped.
std::string Q(const std::string& s)
{
    return "\"" + s + "\"";
}

// The successors the runtime follows: the first connection of each output port.
std::vector<Node*> Followed(const Node& node)
{
    // Unconnected ports add nothing, so an index into the result is not a port index. A node that
    // two ports lead to is listed twice.
    std::vector<Node*> result;
    for (NodePort* port : node.Outputs())
        if (Node* far = port->ConnectedNode())
            result.push_back(far);
    return result;
}

// Only timeline and static photo nodes can end a story. For those two kinds the role is written
// even when the answer is false; for others it is left alone, so callers set it beforehand.
bool IsEnding(const Node& node, StateNodeType* role)
{
    const auto* state = dynamic_cast<const StateNode*>(&node);
    if (!state || !(dynamic_cast<const TimelineNode*>(&node) || dynamic_cast<const StaticPhotoNode*>(&node)))
        return false;
    *role = state->NodeType();
    return *role == StateNodeType::End || *role == StateNodeType::Finish;
}

// Decisions reached straight from decisions are converted together; a loop among them never ends.
void FindDecisionCycles(const Graph& graph, std::vector<Finding>& out)
{
    // Looking up a node not seen yet inserts 0, which is why no pass is needed to fill the map.
    std::map<const Node*, int> color; // 0 new, 1 on stack, 2 done
    // Keyed by the set of members, so a loop met again from another of its nodes is not reported
    // twice.
    std::set<std::set<const Node*>> reported;
    std::vector<const Node*> stack;
    // A depth-first walk. It is a std::function because the lambda has to call itself by name.
    std::function<void(const Node*)> visit = [&](const Node* node)
    {
        color[node] = 1;
        stack.push_back(node);
        for (Node* next : Followed(*node))
        {
            // Any other kind of node breaks the chain, so a loop that passes through a scene is
            // allowed.
            if (!dynamic_cast<const DecisionNode*>(next))
                continue;
            // A successor still on the stack closes a loop, made of the stack from that node to
            // the top. With A, B, C on the stack and C leading to B, the text reads B -> C -> B
            // and A is left out.
            if (color[next] == 1)
            {
                auto from = std::find(stack.begin(), stack.end(), next);
                std::set<const Node*> members(from, stack.end());
                if (reported.insert(members).second)
                {
                    std::string text;
                    for (auto it = from; it != stack.end(); ++it)
                        text += (*it)->Name() + " -> ";
                    out.push_back(
                        {Severity::Error, NodePath(graph, *next),
                         "decisions connected straight to each other form a cycle: " + text + next->Name()});
                }
            }
            else if (color[next] == 0)
                visit(next);
        }
        // Leaving the stack and turning 2 go together: a finished decision met later is neither
        // walked again nor taken for part of a loop.
        stack.pop_back();
        color[node] = 2;
    };
    // Every decision not yet coloured starts a walk, so loops that the start node cannot reach are
    // found too.
    for (auto& node : graph.Nodes())
        if (dynamic_cast<const DecisionNode*>(node.get()) && color[node.get()] == 0)
            visit(node.get());
}

} // namespace

std::vector<Finding> CheckStoryRules(const Graph& graph)
{
    std::vector<Finding> out;
    const Node* start = graph.StartNode();
    if (!start)
        out.push_back({Severity::Error, "$.startNode", "no start node is set"});

    // Names: only the first node of a name can be found (checkpoints, directors).
    std::map<std::string, const Node*> firstByName;
    for (auto& node : graph.Nodes())
    {
        // try_emplace leaves an existing entry alone, so the map keeps the earliest node of each
        // name and the iterator leads to it.
        auto [it, fresh] = firstByName.try_emplace(node->Name(), node.get());
        if (fresh)
            continue;
        const auto* timeline = dynamic_cast<const TimelineNode*>(node.get());
        const auto* firstTimeline = dynamic_cast<const TimelineNode*>(it->second);
        // It is an error if either of the two nodes is a checkpoint, since the repeated name is
        // then one that may be saved. Otherwise a warning is enough.
        if ((timeline && timeline->IsCheckpoint()) || (firstTimeline && firstTimeline->IsCheckpoint()))
            out.push_back({Severity::Error, NodePath(graph, *node),
                           "checkpoint name " + Q(node->Name()) +
                               " repeats: a saved checkpoint always resumes at " +
                               NodePath(graph, *it->second)});
        else
            out.push_back({Severity::Warning, NodePath(graph, *node),
                           "duplicate node name " + Q(node->Name()) + ": only the first, " +
                               NodePath(graph, *it->second) + ", can be found by name"});
    }

    // Reachability along what the runtime follows, and the resumes after a lost life: the
    // story goes on at the node found under a saved checkpoint's name, which is the first node
    // of that name, not always the checkpoint passed.
    std::set<const Node*> reached;
    if (start)
    {
        std::vector<const Node*> todo{start};
        bool lifeCanBeLost = false;
        std::set<std::string> checkpoints;
        while (!todo.empty())
        {
            const Node* node = todo.back();
            todo.pop_back();
            // A node can be queued by several predecessors. The failed insert drops the repeats
            // and keeps a looping story from being walked forever.
            if (!reached.insert(node).second)
                continue;
            StateNodeType role{};
            if (IsEnding(*node, &role) && role == StateNodeType::End)
                lifeCanBeLost = true;
            if (const auto* timeline = dynamic_cast<const TimelineNode*>(node);
                timeline && timeline->IsCheckpoint())
                checkpoints.insert(timeline->Name());
            for (Node* next : Followed(*node))
                todo.push_back(next);
            if (todo.empty() && lifeCanBeLost)
                for (const std::string& name : checkpoints)
                    if (!reached.contains(firstByName.at(name)))
                        todo.push_back(firstByName.at(name));
        }
    }
    bool finishReachable = false;

    for (auto& owned : graph.Nodes())
    {
        const Node& node = *owned;
        const std::string path = NodePath(graph, node);
        // Without a start node nothing is reached, and the missing start is already an error, so
        // the warning is not repeated for each node.
        if (start && !reached.contains(&node))
            out.push_back({Severity::Warning, path,
                           "node " + Q(node.Name()) + " cannot be reached from the start node"});

        int connected = 0;
        for (NodePort* port : node.Outputs())
        {
            // Counts connected ports, not connections: one output with three connections adds 1
            // here and gets the warning below.
            connected += port->IsConnected();
            if (port->Connections().size() > 1)
                out.push_back({Severity::Warning, path,
                               "output " + Q(port->Name()) + " of " + Q(node.Name()) +
                                   " has several connections; only the first is followed"});
        }

        if (auto* decision = dynamic_cast<const DecisionNode*>(&node))
        {
            const auto answers = decision->Questions()->size();
            if (answers < 2 || answers > 3)
                out.push_back({Severity::Error, path + ".questions",
                               "decision " + Q(node.Name()) + " has " + std::to_string(answers) +
                                   " answer texts; a decision has two or three"});
            // Each answer text needs an output of its own: three texts with two connected outputs
            // is an error, whatever the count rule above said.
            if (static_cast<std::size_t>(connected) != answers)
                out.push_back({Severity::Error, path + ".ports",
                               "decision " + Q(node.Name()) + " has " + std::to_string(answers) +
                                   " answer texts but " + std::to_string(connected) +
                                   " connected answer outputs"});
            // Looks for a connected output after an empty one. With outputs connected, empty,
            // connected, the third port supplies the second answer, because empty ports are
            // skipped. The break keeps it to one warning per decision.
            bool gap = false;
            for (NodePort* port : node.Outputs())
            {
                if (!port->IsConnected())
                    gap = true;
                else if (gap)
                {
                    out.push_back(
                        {Severity::Warning, path + ".ports",
                         "decision " + Q(node.Name()) +
                             " has an unconnected answer output before a connected one; the later answers "
                             "move down by one"});
                    break;
                }
            }
            // The rules below are for other nodes; the missing outputs of a decision are already
            // covered by the answer count.
            continue;
        }

        StateNodeType role = StateNodeType::MoveNext;
        if (IsEnding(node, &role))
        {
            // A Finish node that cannot be reached does not count as a way to complete the story.
            if (role == StateNodeType::Finish && reached.contains(&node))
                finishReachable = true;
            if (connected > 0)
                out.push_back({Severity::Error, path + ".ports",
                               std::string(role == StateNodeType::End ? "losing" : "final") + " ending " +
                                   Q(node.Name()) + " has a connected output; an ending must end the run"});
            continue;
        }
        // Only kinds that cannot be endings get here with such a role. They still fall under the
        // next rule and need a way on.
        if (const auto* state = dynamic_cast<const StateNode*>(&node))
            if (state->NodeType() == StateNodeType::End || state->NodeType() == StateNodeType::Finish)
                out.push_back({Severity::Warning, path + ".nodeType",
                               "role " + std::string(ToString(state->NodeType())) + " has no effect on a " +
                                   std::string(KindName(node))});
        if (connected == 0)
            out.push_back({Severity::Error, path + ".ports",
                           "node " + Q(node.Name()) +
                               " has no connected output: the run would stop here without an ending"});

        // An empty name means none was given and is accepted. Any other name is looked up among
        // all nodes, not just checkpoints.
        if (auto* release = dynamic_cast<const MemoryReleaseNode*>(&node))
            if (!release->NextNodeCheckpointName().empty() &&
                !firstByName.contains(release->NextNodeCheckpointName()))
                out.push_back(
                    {Severity::Warning, path + ".nextNodeCheckpointName",
                     "names " + Q(release->NextNodeCheckpointName()) + ", which is not a node of the graph"});
    }

    FindDecisionCycles(graph, out);
    if (start && !finishReachable)
        out.push_back(
            {Severity::Warning, "$", "no final ending (nodeType Finish) can be reached from the start node"});
    return out;
}

ValidationReport ValidateFile(const std::string& path)
{
    ValidationReport report;
    report.File = ResolveStoryPath(path);
    auto loaded = ::StateGraph::LoadGraphFromFile(report.File);
    report.Unreadable = loaded.Unreadable;
    for (auto& e : loaded.Errors)
        report.Findings.push_back({Severity::Error, e.Path, e.Message});
    // The assignment replaces what was copied from the loader, so a report holds either load
    // errors or rule findings, not a mix.
    if (loaded.Ok())
        report.Findings = CheckStoryRules(*loaded.Graph);
    return report;
}

} // namespace StoryCtl
