// Writing a story graph file, in an order and form the reader takes back unchanged.
#include "story/graph/GraphJson.h"

#include "story/graph/GraphFileWords.h"
#include "story/graph/StateGraphNodes.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace StateGraph
{

using OrderedJson = nlohmann::ordered_json;
using namespace StateGraphNodes;
using namespace GraphFileWords;

namespace
{

// A reference the loader resolves back to this node: the name when it finds this node
// first, the index otherwise.
OrderedJson NodeRef(const StateGraph& graph, const Node& node,
                    const std::map<std::string, const Node*>& firstByName)
{
    // Two nodes named "Intro" at indexes 0 and 3 come out as "Intro" and 3: the map holds the
    // first of them, so the second fails the pointer test. An unnamed node goes out by index even
    // when it is the first one with an empty name.
    auto it = firstByName.find(node.Name());
    if (it != firstByName.end() && it->second == &node && !node.Name().empty())
        return node.Name();
    return graph.IndexOf(node);
}

// T is deduced from both value and fallback, so the two must have exactly the same type: 20.0f for
// a float, std::string() for text. A key left out comes back unchanged only if the reader assumes
// the same fallback, so the two have to change together.
template <class T> void Put(OrderedJson& object, const char* key, const T& value, const T& fallback)
{
    if (!(value == fallback))
        object[key] = value;
}

void PutAsset(OrderedJson& object, const char* key, const AssetRef& asset)
{
    if (!asset.Reference.empty())
        object[key] = asset.Reference;
}

void PutRole(OrderedJson& object, const StateNode& node)
{
    if (node.NodeType() != StateNodeType::MoveNext)
        object["nodeType"] = ToString(node.NodeType());
}

// ordered_json keeps keys in insertion order, so the order of the statements here is the order of
// the keys in the file. Moving one changes the text of every saved graph that has the key.
OrderedJson SaveFields(const Node& node)
{
    OrderedJson j;
    j["kind"] = KindName(node);
    j["name"] = node.Name();
    if (!node.Title().empty())
        j["title"] = node.Title();
    if (node.Position() != NodePosition{})
        j["position"] = {{"x", node.Position().X}, {"y", node.Position().Y}};
    if (auto* n = dynamic_cast<const TimelineNode*>(&node))
    {
        PutRole(j, *n);
        if (n->Chapter() != Chapter::Chapter1)
            j["chapter"] = ToString(n->Chapter());
        PutAsset(j, "timelineAssetReference", n->Timeline());
        PutAsset(j, "videoAssetReference", n->Video());
        PutAsset(j, "endTexture", n->EndTexture());
        Put(j, "savingsValue", n->SavingsValue(), 0);
        Put(j, "savingsDelta", n->SavingsDelta(), 0);
        Put(j, "mortgageValue", n->MortgageValue(), 0);
        Put(j, "isCheckpoint", n->IsCheckpoint(), false);
        Put(j, "endsWithDecision", n->EndsWithDecision(), false);
        Put(j, "endsWithStaticPhotos", n->EndsWithStaticPhotos(), false);
        Put(j, "continuesToTimelineNode", n->ContinuesToTimelineNode(), false);
        PutAsset(j, "voiceOver", n->VoiceOver());
    }
    else if (auto* d = dynamic_cast<const DecisionNode*>(&node))
    {
        Put(j, "question", d->Question(), std::string());
        // An empty list leaves the key out, so the reader can't tell "no questions" from "key
        // absent".
        if (!d->Questions()->empty())
            j["questions"] = *d->Questions();
        Put(j, "decisionTimer", d->DecisionTimer(), 20.0f);
    }
    else if (auto* c = dynamic_cast<const CutNode*>(&node))
    {
        PutRole(j, *c);
        Put(j, "time", c->Time(), 5);
        Put(j, "timeString", c->TimeString(), std::string());
        PutAsset(j, "audioClip", c->AudioClip());
        Put(j, "releaseMemory", c->ReleaseMemory(), false);
        Put(j, "checkDownloadStatus", c->CheckDownloadStatus(), false);
        if (c->Chapter() != Chapter::Chapter1)
            j["chapter"] = ToString(c->Chapter());
    }
    else if (auto* p = dynamic_cast<const StaticPhotoNode*>(&node))
    {
        PutRole(j, *p);
        if (!p->PhotoSprites()->empty())
        {
            OrderedJson list = OrderedJson::array();
            // Empty references are pushed too, unlike in PutAsset, so each sprite keeps its place
            // in the list.
            for (auto& sprite : *p->PhotoSprites())
                list.push_back(sprite.Reference);
            j["photoSprites"] = std::move(list);
        }
        Put(j, "duration", p->Duration(), 20.0f);
        PutAsset(j, "backgroundTexture", p->BackgroundTexture());
        Put(j, "savings", p->Savings(), 0);
        Put(j, "savingsDelta", p->SavingsDelta(), 0);
        Put(j, "savingsChangeDelay", p->SavingsChangeDelay(), 5.0f);
    }
    else if (auto* m = dynamic_cast<const MemoryReleaseNode*>(&node))
    {
        PutRole(j, *m);
        Put(j, "nextNodeCheckpointName", m->NextNodeCheckpointName(), std::string());
        Put(j, "emptySceneName", m->EmptySceneName(), std::string());
    }
    return j;
}

} // namespace

// Builds the text in one pass over the nodes, after two lookups made up front: the first node of
// each name, and the connection order an input would get from the outputs alone. SameGraph
// compares this text, so it must depend on nothing but the graph, with no timestamps or pointer
// order.
std::string SaveGraphToString(const StateGraph& graph)
{
    std::map<std::string, const Node*> firstByName;
    for (auto& node : graph.Nodes())
        firstByName.try_emplace(node->Name(), node.get());

    // The order an input's connections get when its stored list is left out.
    std::map<const NodePort*, std::vector<const NodePort*>> derived;
    // With A.out and B.out both connected to C.in, and A listed before B, C.in derives [A.out,
    // B.out]. The order follows nodes, then ports, then each output's own connections.
    for (auto& node : graph.Nodes())
        for (auto& port : node->Ports())
            if (port->IsOutput())
                for (const NodePort* far : port->Connections())
                    derived[far].push_back(port.get());

    OrderedJson root;
    root["version"] = 1;
    if (!graph.Title().empty())
        root["title"] = graph.Title();
    // The key is written even without a start node, as null. The explicit OrderedJson(nullptr)
    // gives both arms of the conditional the same type.
    root["startNode"] =
        graph.StartNode() ? NodeRef(graph, *graph.StartNode(), firstByName) : OrderedJson(nullptr);
    // An explicit array makes a graph without nodes save as [] where a default-constructed value
    // would save as null. The ports list below relies on the same thing.
    OrderedJson nodes = OrderedJson::array();
    for (auto& node : graph.Nodes())
    {
        OrderedJson j = SaveFields(*node);
        OrderedJson ports = OrderedJson::array();
        for (auto& port : node->Ports())
        {
            OrderedJson p;
            p["name"] = port->Name();
            p["direction"] = port->IsInput() ? "input" : "output";
            if (port->ValueType() != EmptyValueType)
                p["valueType"] = port->ValueType();
            if (port->ConnectionType() != ConnectionType::Multiple)
                p["connectionType"] = ToString(port->ConnectionType());
            if (port->TypeConstraint() != TypeConstraint::None)
                p["typeConstraint"] = ToString(port->TypeConstraint());
            if (!port->IsDynamic() && !dynamic_cast<const DecisionNode*>(node.get()))
                p["dynamic"] = false;
            std::vector<const NodePort*> connections(port->Connections().begin(), port->Connections().end());
            // An output lists its connections whenever it has some. An input lists them just when
            // they differ from the derived order: if C.in holds [B.out, A.out] against a derived
            // [A.out, B.out], the list is written to keep that order. An input that holds none
            // while an output points at it writes an empty list. For an unconnected input,
            // operator[] creates an empty vector, which compares equal, so nothing is written.
            const bool write = port->IsOutput() ? !connections.empty() : connections != derived[port.get()];
            if (write)
            {
                OrderedJson list = OrderedJson::array();
                for (const NodePort* far : connections)
                    list.push_back(
                        {{"node", NodeRef(graph, far->OwnerNode(), firstByName)}, {"port", far->Name()}});
                p["connections"] = std::move(list);
            }
            ports.push_back(std::move(p));
        }
        j["ports"] = std::move(ports);
        nodes.push_back(std::move(j));
    }
    root["nodes"] = std::move(nodes);
    // Replace keeps a save from failing on a name that holds bad UTF-8 (made in code, not loaded).
    return root.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

// Writes to a sibling file and renames it over the target, so a failed write leaves the previous
// save in place. The text is built before any file is opened, so an exception while building it
// touches nothing on disk.
void SaveGraphToFile(const StateGraph& graph, const std::filesystem::path& path)
{
    const std::string text = SaveGraphToString(graph);
    std::filesystem::path temp = path;
    // += appends to the file name itself, where /= would add a directory level: "a.json" becomes
    // "a.json.tmp". Staying in the same directory matters because a rename can't cross file
    // systems.
    temp += ".tmp";
    {
        // Binary mode keeps "\n" as one byte on Windows too. The enclosing block closes the stream
        // before the rename, which Windows can refuse for a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
        out << text;
        // Pushes the buffered text out now, so that a full disk shows in the stream state tested
        // next. The destructor would drop such an error silently.
        out.flush();
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
    {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error("cannot replace " + path.string() + ": " + ec.message());
    }
}

// Node order, port order and the stored order of connections count as differences, while a field
// the writer leaves out does not. The difference argument may be null and is left untouched when
// the graphs match.
bool SameGraph(const StateGraph& a, const StateGraph& b, std::string* difference)
{
    // The saved form carries everything the file keeps, so comparing it compares the graphs.
    const std::string left = SaveGraphToString(a);
    const std::string right = SaveGraphToString(b);
    if (left == right)
        return true;
    if (difference)
    {
        std::size_t i = 0;
        while (i < left.size() && i < right.size() && left[i] == right[i])
            ++i;
        // Starts up to 60 characters before the mismatch: i = 100 gives from = 40 and shows
        // characters 40 to 159, while i = 30 gives 0, as the unsigned subtraction would otherwise
        // wrap. If one text is a prefix of the other, i stops at the shorter length, so from stays
        // within both and substr does not throw.
        const std::size_t from = i > 60 ? i - 60 : 0;
        *difference =
            "first difference near: ..." + left.substr(from, 120) + "... vs ..." + right.substr(from, 120);
    }
    return false;
}

} // namespace StateGraph
