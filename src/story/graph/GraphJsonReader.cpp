// Reading a story graph file: two passes (nodes and ports, then connections) with located
// errors; nothing half-read is ever used.
#include "story/graph/GraphJson.h"

#include "story/graph/GraphFileWords.h"
#include "story/graph/NodeKinds.h"
#include "story/graph/StateGraphNodes.h"

#include <algorithm>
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

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using namespace StateGraphNodes;
using namespace GraphFileWords;

// Puts the location before the message, for example "story.json: $.nodes[2].name: expected a
// string, got null".
std::string GraphFileError::ToString() const
{
    return File + ": " + Path + ": " + Message;
}

namespace
{

// Puts newlines between entries and none at the end. An empty list still gives a sentence, so the
// exception text is not blank.
std::string JoinMessages(const std::vector<GraphFileError>& errors)
{
    std::string text;
    for (auto& e : errors)
    {
        if (!text.empty())
            text += "\n";
        text += e.ToString();
    }
    return text.empty() ? "graph file could not be loaded" : text;
}

// The text goes in unescaped, so this suits messages but not the building of JSON.
std::string Quote(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// The library parses 5 and -5 as integers but 5.0 and 5e0 as floats, so the message can tell them
// apart. The last return covers objects, the one kind of parsed value left by then.
std::string TypeName(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return "a whole number";
    if (value.is_number_float())
        return "a number";
    if (value.is_string())
        return "a string";
    if (value.is_boolean())
        return "true/false";
    if (value.is_null())
        return "null";
    if (value.is_array())
        return "a list";
    return "an object";
}

// Thrown out of the parser callback to stop parsing at once. It does not derive from
// Json::exception, so LoadGraphFromString tells excess depth from broken syntax by the type it
// catches.
struct TooDeep
{
};

// Built once during static initialisation, then joined into the messages for a missing and for an
// unknown kind.
const std::string KindNames = StoryGraph::NodeKindList();

// Collects located errors while reading one file.
class Reader
{
public:
    // Keeps its own copy of the limits, so a temporary such as the default argument may go away.
    Reader(std::string file, const GraphFileLimits& limits) : _file(std::move(file)), _limits(limits) {}

    // Messages past MaxErrors are dropped: with the default of 200, the 201st leaves no trace. The
    // loader takes an empty list for success, so MaxErrors has to be at least 1.
    void Error(const std::string& path, std::string message)
    {
        if (_errors.size() < _limits.MaxErrors)
            _errors.push_back({_file, path, std::move(message)});
    }
    // Lets GraphReader stop taking nodes once further errors could not be stored.
    bool Full() const { return _errors.size() >= _limits.MaxErrors; }
    // Mutable so that LoadGraphFromString can move the list into its result as its last use of the
    // reader.
    std::vector<GraphFileError>& Errors() { return _errors; }

    // Every key of the object must be one of `known`.
    void CheckKeys(const Json& object, const std::string& path, std::initializer_list<std::string_view> known)
    {
        for (auto it = object.begin(); it != object.end(); ++it)
        {
            bool found = false;
            for (auto k : known)
                found = found || it.key() == k;
            // The path names the key itself, such as "$.nodes[0].colour". A key the reader learns
            // to read must also go into the caller's `known` list, or files that use it fail here.
            if (!found)
                Error(path + "." + it.key(), "unknown field " + Quote(it.key()));
        }
    }

    // The pointer leads into the parsed document, so it is good only while that document lives
    // unchanged. A missing key gives null, while a key holding JSON null gives a pointer to a null
    // value; Asset and ReadStartNode rely on the difference.
    const Json* Find(const Json& object, std::string_view key)
    {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // The field readers from here on share one contract: a missing key is no error and leaves the
    // target's default, a wrong type is reported at the key's path, and `set` runs only with a
    // good value.
    template <class Set>
    void String(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        if (const Json* v = Find(object, key))
        {
            if (v->is_string())
                set(v->get<std::string>());
            else
                Error(path + "." + std::string(key), "expected a string, got " + TypeName(*v));
        }
    }

    template <class Set> void Bool(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        if (const Json* v = Find(object, key))
        {
            if (v->is_boolean())
                set(v->get<bool>());
            else
                Error(path + "." + std::string(key), "expected true or false, got " + TypeName(*v));
        }
    }

    std::optional<std::int32_t> Int32(const Json& v, const std::string& path)
    {
        // The library marks non-negative literals as unsigned and answers true to
        // is_number_integer for both sorts, so the second test leaves the negative ones here.
        // -2147483648 passes and -2147483649 is reported.
        if (v.is_number_integer() && !v.is_number_unsigned())
        {
            auto n = v.get<std::int64_t>();
            if (n >= std::numeric_limits<std::int32_t>::min() &&
                n <= std::numeric_limits<std::int32_t>::max())
                return static_cast<std::int32_t>(n);
            Error(path, "number out of range for a 32-bit whole number");
            return std::nullopt;
        }
        if (v.is_number_unsigned())
        {
            auto n = v.get<std::uint64_t>();
            // Compared as unsigned 64-bit, so a huge value cannot wrap round to a small or
            // negative one. 2147483647 passes and 2147483648 is reported.
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                return static_cast<std::int32_t>(n);
            Error(path, "number out of range for a 32-bit whole number");
            return std::nullopt;
        }
        // 5.0 and 1e3 are parsed as floats and end here, though their values are whole.
        if (v.is_number_float())
            Error(path, "expected a whole number, got a number with a fraction or exponent");
        else
            Error(path, "expected a whole number, got " + TypeName(v));
        return std::nullopt;
    }

    template <class Set> void Int(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        if (const Json* v = Find(object, key))
            if (auto n = Int32(*v, path + "." + std::string(key)))
                set(*n);
    }

    std::optional<float> Float(const Json& v, const std::string& path)
    {
        // Whole numbers count too, so a file may write 3 for 3.0.
        if (!v.is_number())
        {
            Error(path, "expected a number, got " + TypeName(v));
            return std::nullopt;
        }
        double d = v.get<double>();
        // Tested before the cast, because converting a double outside float's range is undefined
        // behaviour. 1e39 is a valid double but lies above the float maximum of about 3.4e38, so
        // it is reported. Digits beyond float precision are rounded without an error.
        if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        {
            Error(path, "number out of range for a 32-bit float");
            return std::nullopt;
        }
        return static_cast<float>(d);
    }

    template <class Set>
    void Float(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        if (const Json* v = Find(object, key))
            if (auto f = Float(*v, path + "." + std::string(key)))
                set(*f);
    }

    // Single fields pass allowNull as true, and null then gives an empty AssetRef; list items pass
    // false, so null is an error there. An empty string is refused in both cases.
    std::optional<AssetRef> Asset(const Json& v, const std::string& path, bool allowNull)
    {
        if (v.is_null() && allowNull)
            return AssetRef{};
        if (!v.is_string())
        {
            Error(path, std::string("expected a content reference (a string") +
                            (allowNull ? " or null" : "") + "), got " + TypeName(v));
            return std::nullopt;
        }
        auto text = v.get<std::string>();
        if (text.empty())
        {
            Error(path,
                  allowNull ? "empty content reference (write null for none)" : "empty content reference");
            return std::nullopt;
        }
        return AssetRef{std::move(text)};
    }

    // An explicit null still calls `set` with an empty AssetRef, whereas a missing key leaves the
    // node's field as it was.
    template <class Set>
    void Asset(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        if (const Json* v = Find(object, key))
            if (auto a = Asset(*v, path + "." + std::string(key), true))
                set(std::move(*a));
    }

    template <class Set>
    void StringList(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        const Json* v = Find(object, key);
        if (!v)
            return;
        const std::string here = path + "." + std::string(key);
        if (!v->is_array())
        {
            Error(here, "expected a list of strings, got " + TypeName(*v));
            return;
        }
        std::vector<std::string> list;
        // One bad item keeps the whole list from being set, but the loop goes on so that later bad
        // items are reported too, each with its index, as in "$.nodes[4].questions[2]".
        bool ok = true;
        for (std::size_t i = 0; i < v->size(); ++i)
        {
            const Json& item = (*v)[i];
            if (item.is_string())
                list.push_back(item.get<std::string>());
            else
            {
                Error(here + "[" + std::to_string(i) + "]", "expected a string, got " + TypeName(item));
                ok = false;
            }
        }
        if (ok)
            set(std::move(list));
    }

    template <class Set>
    void AssetList(const Json& object, const std::string& path, std::string_view key, Set set)
    {
        const Json* v = Find(object, key);
        if (!v)
            return;
        const std::string here = path + "." + std::string(key);
        if (!v->is_array())
        {
            Error(here, "expected a list of content references, got " + TypeName(*v));
            return;
        }
        std::vector<AssetRef> list;
        // The same all-or-nothing rule as in StringList. Null and empty items count as bad, so a
        // position in the stored list matches the position in the file.
        bool ok = true;
        for (std::size_t i = 0; i < v->size(); ++i)
        {
            if (auto a = Asset((*v)[i], here + "[" + std::to_string(i) + "]", false))
                list.push_back(std::move(*a));
            else
                ok = false;
        }
        if (ok)
            set(std::move(list));
    }

    // `E` cannot be deduced from the arguments, so callers name it, as in Enum<Chapter>. `allowed`
    // is message text only and has to be kept in step with `parse` by hand.
    template <class E, class Parse, class Set>
    void Enum(const Json& object, const std::string& path, std::string_view key, Parse parse,
              std::string_view allowed, Set set)
    {
        const Json* v = Find(object, key);
        if (!v)
            return;
        const std::string here = path + "." + std::string(key);
        if (!v->is_string())
        {
            Error(here, "expected one of " + std::string(allowed) + ", got " + TypeName(*v));
            return;
        }
        // get_ref throws if the value is not a string, which the check above has ruled out.
        std::optional<E> parsed = parse(v->get_ref<const std::string&>());
        if (!parsed)
            Error(here, "unknown value " + Quote(v->get_ref<const std::string&>()) + " (expected " +
                            std::string(allowed) + ")");
        else
            set(*parsed);
    }

private:
    std::string _file;
    GraphFileLimits _limits;
    std::vector<GraphFileError> _errors;
};

// What the second pass needs about a port's stored connections.
struct PendingPort
{
    // Taken in the first pass and used in the second, so the node has to keep its ports at fixed
    // addresses in between.
    NodePort* Port = nullptr;
    // The port's own path, or the node's path when "Enter" was not written and has no entry to
    // point to.
    std::string Path;
    // Points into the parsed document, which therefore has to outlive both passes.
    const Json* Connections = nullptr; // null: none stored
};

// There is one for each element of "nodes" that was read, failed ones included, so a position in
// the pending list equals the file index that ResolveNode and ReadStartNode look up.
struct PendingNode
{
    ::StateGraph::Node* Node = nullptr; // null when the node failed to load
    std::string Path;
    std::vector<PendingPort> Ports;
};

// Fills the graph in one Read call. The first pass creates nodes and ports and leaves pending
// entries; the second links ports through those entries, so a connection may name a node further
// down the file. Errors do not undo what was built, so the caller has to check the Reader's list
// before using the graph.
class GraphReader
{
public:
    GraphReader(Reader& reader, StateGraph& graph) : _r(reader), _graph(graph) {}

    void Read(const Json& root)
    {
        if (!root.is_object())
        {
            _r.Error("$", "expected an object with \"nodes\", got " + TypeName(root));
            return;
        }
        // "$schema" is accepted here, but its value is not read.
        _r.CheckKeys(root, "$", {"$schema", "version", "title", "startNode", "nodes"});
        _r.String(root, "$", "title", [this](std::string title) { ReadTitle(std::move(title)); });
        if (const Json* version = _r.Find(root, "version"))
        {
            // A missing version is accepted. A wrong one is reported and reading goes on, so the
            // file's other errors come out in the same run.
            auto n = _r.Int32(*version, "$.version");
            if (n && *n != 1)
                _r.Error("$.version",
                         "unsupported version " + std::to_string(*n) + " (this player reads version 1)");
        }
        const Json* nodes = _r.Find(root, "nodes");
        if (!nodes)
        {
            _r.Error("$", "missing field \"nodes\"");
            return;
        }
        if (!nodes->is_array())
        {
            _r.Error("$.nodes", "expected a list of nodes, got " + TypeName(*nodes));
            return;
        }
        // When the error list is full the pending list may end up shorter than the file's list.
        // The graph is discarded in that case anyway.
        for (std::size_t i = 0; i < nodes->size() && !_r.Full(); ++i)
            ReadNode((*nodes)[i], "$.nodes[" + std::to_string(i) + "]");
        // The order from here on matters. Names are indexed after the last node is made, so
        // references may point forward. Outputs of all nodes come before the inputs, because
        // ReadInputConnections compares against the complete record of what the outputs listed.
        // The start node needs the name index as well.
        BuildNameIndex();
        for (auto& pending : _pending)
            ReadOutputConnections(pending);
        for (auto& pending : _pending)
            ReadInputConnections(pending);
        if (const Json* start = _r.Find(root, "startNode"))
            ReadStartNode(*start);
    }

private:
    // A window or the story map shows a title: one line of at most 200 bytes.
    static bool OneLine(const std::string& title)
    {
        // Where plain char is signed, UTF-8 bytes are negative: 0xC4 would be -60, below 0x20, and
        // accented letters would count as control characters without the cast. Newline and tab are
        // refused.
        const bool control =
            std::any_of(title.begin(), title.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        // The size counts bytes, not letters: 101 two-byte letters make 202 bytes and are refused.
        return !title.empty() && title.size() <= 200 && !control;
    }

    void ReadTitle(std::string title)
    {
        if (OneLine(title))
            _graph.SetTitle(std::move(title));
        else
            _r.Error("$.title", "expected one line of 1 to 200 bytes");
    }

    void ReadNode(const Json& value, const std::string& path)
    {
        PendingNode pending;
        pending.Path = path;
        if (!value.is_object())
        {
            _r.Error(path, "expected a node object, got " + TypeName(value));
            // Pushed although there is no node, since leaving it out would shift later indexes:
            // with entry 1 bad, index 2 must still find the third entry.
            _pending.push_back(std::move(pending));
            return;
        }
        const Json* kind = _r.Find(value, "kind");
        std::unique_ptr<Node> node;
        if (!kind)
            _r.Error(path, "missing field \"kind\" (one of " + KindNames + ")");
        else if (!kind->is_string())
            _r.Error(path + ".kind", "expected a node kind name, got " + TypeName(*kind));
        else
            node = ReadKind(kind->get_ref<const std::string&>(), value, path);
        // Remembers the name of an entry that made no node, so that ResolveNode stays quiet about
        // connections to it.
        if (!node)
            if (const Json* name = _r.Find(value, "name"); name && name->is_string())
                _failedNames.insert(name->get<std::string>());
        if (node)
        {
            // The name has to be set before the ports are read, because ReadPorts quotes it in its
            // duplicate-port message. The port pointers survive the hand-over to the graph, as
            // moving a unique_ptr does not move the node.
            ReadCommon(*node, value, path);
            pending.Ports = ReadPorts(*node, value, path);
            pending.Node = &_graph.AddNode(std::move(node));
        }
        _pending.push_back(std::move(pending));
    }

    // Returns null only for an unknown kind. Bad fields in a known kind are reported but the node
    // is still returned, so its ports get made and connections to it can resolve.
    std::unique_ptr<Node> ReadKind(const std::string& kind, const Json& v, const std::string& path)
    {
        if (kind == "TimelineNode")
        {
            auto n = std::make_unique<TimelineNode>();
            // The list has to hold the keys read in this branch plus those handled by ReadNode,
            // ReadCommon and ReadPorts: kind, name, title, position and ports. The other kinds
            // follow the same pattern.
            _r.CheckKeys(v, path,
                         {"kind", "name", "title", "position", "ports", "nodeType", "chapter",
                          "timelineAssetReference", "videoAssetReference", "endTexture", "savingsValue",
                          "savingsDelta", "mortgageValue", "isCheckpoint", "endsWithDecision",
                          "endsWithStaticPhotos", "continuesToTimelineNode", "voiceOver"});
            ReadRole(*n, v, path);
            ReadChapter(v, path, [&](Chapter c) { n->SetChapter(c); });
            // Asset checks only the form of the reference, not whether the content exists.
            _r.Asset(v, path, "timelineAssetReference", [&](AssetRef a) { n->SetTimeline(std::move(a)); });
            _r.Asset(v, path, "videoAssetReference", [&](AssetRef a) { n->SetVideo(std::move(a)); });
            _r.Asset(v, path, "endTexture", [&](AssetRef a) { n->SetEndTexture(std::move(a)); });
            // Int checks the 32-bit range and nothing more, so negative amounts are stored as
            // given.
            _r.Int(v, path, "savingsValue", [&](std::int32_t x) { n->SetSavingsValue(x); });
            _r.Int(v, path, "savingsDelta", [&](std::int32_t x) { n->SetSavingsDelta(x); });
            _r.Int(v, path, "mortgageValue", [&](std::int32_t x) { n->SetMortgageValue(x); });
            _r.Bool(v, path, "isCheckpoint", [&](bool b) { n->SetIsCheckpoint(b); });
            _r.Bool(v, path, "endsWithDecision", [&](bool b) { n->SetEndsWithDecision(b); });
            _r.Bool(v, path, "endsWithStaticPhotos", [&](bool b) { n->SetEndsWithStaticPhotos(b); });
            _r.Bool(v, path, "continuesToTimelineNode", [&](bool b) { n->SetContinuesToTimelineNode(b); });
            _r.Asset(v, path, "voiceOver", [&](AssetRef a) { n->SetVoiceOver(std::move(a)); });
            return n;
        }
        if (kind == "DecisionNode")
        {
            // This is the kind with a built-in port, "Enter"; ReadPorts recognises it by
            // dynamic_cast.
            auto n = std::make_unique<DecisionNode>();
            _r.CheckKeys(
                v, path,
                {"kind", "name", "title", "position", "ports", "question", "questions", "decisionTimer"});
            // `question` is one string and `questions` a list; neither fills in the other when it
            // is missing.
            _r.String(v, path, "question", [&](std::string s) { n->SetQuestion(std::move(s)); });
            _r.StringList(v, path, "questions",
                          [&](std::vector<std::string> l) { n->SetQuestions(std::move(l)); });
            // Zero and negative numbers pass, since only the float range is checked.
            _r.Float(v, path, "decisionTimer", [&](float f) { n->SetDecisionTimer(f); });
            return n;
        }
        if (kind == "CutNode")
        {
            auto n = std::make_unique<CutNode>();
            _r.CheckKeys(v, path,
                         {"kind", "name", "title", "position", "ports", "nodeType", "time", "timeString",
                          "audioClip", "releaseMemory", "checkDownloadStatus", "chapter"});
            ReadRole(*n, v, path);
            // `time` and `timeString` are read independently, and neither is worked out from the
            // other.
            _r.Int(v, path, "time", [&](std::int32_t x) { n->SetTime(x); });
            _r.String(v, path, "timeString", [&](std::string s) { n->SetTimeString(std::move(s)); });
            _r.Asset(v, path, "audioClip", [&](AssetRef a) { n->SetAudioClip(std::move(a)); });
            _r.Bool(v, path, "releaseMemory", [&](bool b) { n->SetReleaseMemory(b); });
            _r.Bool(v, path, "checkDownloadStatus", [&](bool b) { n->SetCheckDownloadStatus(b); });
            ReadChapter(v, path, [&](Chapter c) { n->SetChapter(c); });
            return n;
        }
        if (kind == "StaticPhotoNode")
        {
            auto n = std::make_unique<StaticPhotoNode>();
            _r.CheckKeys(v, path,
                         {"kind", "name", "title", "position", "ports", "nodeType", "photoSprites",
                          "duration", "backgroundTexture", "savings", "savingsDelta", "savingsChangeDelay"});
            ReadRole(*n, v, path);
            // An empty list calls the setter; a missing key does not.
            _r.AssetList(v, path, "photoSprites",
                         [&](std::vector<AssetRef> l) { n->SetPhotoSprites(std::move(l)); });
            _r.Float(v, path, "duration", [&](float f) { n->SetDuration(f); });
            _r.Asset(v, path, "backgroundTexture",
                     [&](AssetRef a) { n->SetBackgroundTexture(std::move(a)); });
            // The key is "savings" here but "savingsValue" on a TimelineNode. Using one kind's key
            // on the other is reported as an unknown field.
            _r.Int(v, path, "savings", [&](std::int32_t x) { n->SetSavings(x); });
            _r.Int(v, path, "savingsDelta", [&](std::int32_t x) { n->SetSavingsDelta(x); });
            _r.Float(v, path, "savingsChangeDelay", [&](float f) { n->SetSavingsChangeDelay(f); });
            return n;
        }
        if (kind == "MemoryReleaseNode")
        {
            auto n = std::make_unique<MemoryReleaseNode>();
            _r.CheckKeys(v, path,
                         {"kind", "name", "title", "position", "ports", "nodeType", "nextNodeCheckpointName",
                          "emptySceneName"});
            ReadRole(*n, v, path);
            // Stored as plain text without a look-up in the graph, unlike the node names in
            // "connections".
            _r.String(v, path, "nextNodeCheckpointName",
                      [&](std::string s) { n->SetNextNodeCheckpointName(std::move(s)); });
            _r.String(v, path, "emptySceneName", [&](std::string s) { n->SetEmptySceneName(std::move(s)); });
            return n;
        }
        // A new kind needs its own branch above. KindNames comes from NodeKindList, so the message
        // does not follow this chain by itself.
        _r.Error(path + ".kind", "unknown node kind " + Quote(kind) + " (expected " + KindNames + ")");
        return nullptr;
    }

    // DecisionNode does not come through here and its key list lacks "nodeType", so that field is
    // an unknown one on a decision.
    void ReadRole(StateNode& node, const Json& v, const std::string& path)
    {
        _r.Enum<StateNodeType>(v, path, "nodeType", ParseStateNodeType, "MoveNext, Start, End or Finish",
                               [&](StateNodeType t) { node.SetNodeType(t); });
    }

    // Taking the setter as an argument lets TimelineNode and CutNode share the parsing and the
    // allowed words.
    template <class Set> void ReadChapter(const Json& v, const std::string& path, Set set)
    {
        _r.Enum<Chapter>(v, path, "chapter", ParseChapter, "Chapter1, Chapter2 or Chapter3", set);
    }

    void ReadCommon(Node& node, const Json& v, const std::string& path)
    {
        // The name is required because connections and the start node can refer to it. It need not
        // be unique; BuildNameIndex settles repeats.
        const Json* name = _r.Find(v, "name");
        if (!name)
            _r.Error(path, "missing field \"name\"");
        else if (!name->is_string())
            _r.Error(path + ".name", "expected a string, got " + TypeName(*name));
        else if (name->get_ref<const std::string&>().empty())
            _r.Error(path + ".name", "a node needs a non-empty name");
        else
            node.SetName(name->get<std::string>());
        _r.String(v, path, "title",
                  [&](std::string title)
                  {
                      if (OneLine(title))
                          node.SetTitle(std::move(title));
                      else
                          _r.Error(path + ".title", "expected one line of 1 to 200 bytes");
                  });

        if (const Json* position = _r.Find(v, "position"))
        {
            const std::string here = path + ".position";
            if (!position->is_object())
                _r.Error(here, "expected {\"x\": number, \"y\": number}, got " + TypeName(*position));
            else
            {
                _r.CheckKeys(*position, here, {"x", "y"});
                // Starts from NodePosition's defaults, so {"x": 10} sets X and leaves Y at its
                // default.
                NodePosition p;
                _r.Float(*position, here, "x", [&](float f) { p.X = f; });
                _r.Float(*position, here, "y", [&](float f) { p.Y = f; });
                node.SetPosition(p);
            }
        }
    }

    // Creates the node's dynamic ports and returns what the second pass needs, in file order. An
    // entry with an error may be skipped, and a connection to that port is then reported as going
    // to a missing port.
    std::vector<PendingPort> ReadPorts(Node& node, const Json& v, const std::string& path)
    {
        std::vector<PendingPort> result;
        const Json* ports = _r.Find(v, "ports");
        if (!ports)
        {
            // A decision's "Enter" exists without being written.
            if (auto* decision = dynamic_cast<DecisionNode*>(&node))
                result.push_back({&decision->Enter(), path, nullptr});
            return result;
        }
        if (!ports->is_array())
        {
            _r.Error(path + ".ports", "expected a list of ports, got " + TypeName(*ports));
            return result;
        }
        auto* decision = dynamic_cast<DecisionNode*>(&node);
        bool enterListed = false;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < ports->size(); ++i)
        {
            const std::string here = path + ".ports[" + std::to_string(i) + "]";
            const Json& p = (*ports)[i];
            if (!p.is_object())
            {
                _r.Error(here, "expected a port object, got " + TypeName(p));
                continue;
            }
            _r.CheckKeys(p, here,
                         {"name", "direction", "valueType", "connectionType", "typeConstraint", "dynamic",
                          "connections"});
            std::string name;
            const Json* nameValue = _r.Find(p, "name");
            if (!nameValue || !nameValue->is_string() || nameValue->get_ref<const std::string&>().empty())
            {
                _r.Error(here + ".name",
                         nameValue ? "expected a non-empty port name" : "missing field \"name\"");
                continue;
            }
            name = nameValue->get<std::string>();
            // Caught before a port is added, because connections find ports by name and could not
            // tell two alike apart.
            if (!seen.insert(name).second)
            {
                _r.Error(here + ".name",
                         "duplicate port name " + Quote(name) + " on node " + Quote(node.Name()));
                continue;
            }
            std::optional<PortDirection> direction;
            if (const Json* d = _r.Find(p, "direction"); !d)
                _r.Error(here, "missing field \"direction\" (\"input\" or \"output\")");
            else
                _r.Enum<PortDirection>(p, here, "direction", ParseDirection, "\"input\" or \"output\"",
                                       [&](PortDirection x) { direction = x; });
            // An absent key means EmptyValueType, Multiple or None. Those are also the values the
            // "Enter" check below demands, so a listed "Enter" may leave these keys out.
            std::string valueType(EmptyValueType);
            _r.String(p, here, "valueType", [&](std::string s) { valueType = std::move(s); });
            ConnectionType connectionType = ConnectionType::Multiple;
            _r.Enum<ConnectionType>(p, here, "connectionType", ParseConnectionType, "Multiple or Override",
                                    [&](ConnectionType c) { connectionType = c; });
            TypeConstraint typeConstraint = TypeConstraint::None;
            _r.Enum<TypeConstraint>(p, here, "typeConstraint", ParseTypeConstraint,
                                    "None, Inherited, Strict or InheritedInverse",
                                    [&](TypeConstraint c) { typeConstraint = c; });
            // The name is special only on a decision; on other kinds it makes an ordinary dynamic
            // port.
            const bool isEnter = decision && name == DecisionNode::EnterPortName;
            // Has three states. Absent counts as false for "Enter" and as true for other ports, so
            // either may omit the key, while the opposite explicit value is an error.
            std::optional<bool> dynamic;
            _r.Bool(p, here, "dynamic", [&](bool b) { dynamic = b; });
            const Json* connections = _r.Find(p, "connections");
            if (connections && !connections->is_array())
            {
                _r.Error(here + ".connections",
                         "expected a list of connections, got " + TypeName(*connections));
                // Treats a value of the wrong type as not stored, so the second pass can index the
                // list without testing its type again.
                connections = nullptr;
            }
            // Gives up only here, so that errors in the other fields are reported too. Without a
            // direction there is no choosing between an input and an output.
            if (!direction)
                continue;
            if (isEnter)
            {
                enterListed = true;
                // Judged by the index in the file, so a faulty entry before it counts as well.
                if (i != 0)
                    _r.Error(here, "the decision's \"Enter\" port must come first");
                if (*direction != PortDirection::Input || dynamic.value_or(false) ||
                    valueType != EmptyValueType || connectionType != ConnectionType::Multiple ||
                    typeConstraint != TypeConstraint::None)
                    _r.Error(here,
                             "the decision's \"Enter\" port is declared by the node kind: an input of type "
                             "\"Empty\", Multiple, None, not dynamic");
                // Kept even after an error above, so that connections to this port still resolve
                // and one mistake is not reported again at each of them.
                result.push_back({&decision->Enter(), here, connections});
                continue;
            }
            if (!dynamic.value_or(true))
            {
                _r.Error(here + ".dynamic", "only the decision's \"Enter\" port is declared by a node kind; "
                                            "every other port is dynamic");
                continue;
            }
            // Connections wait for the second pass, since the far port may not exist yet.
            NodePort& port = *direction == PortDirection::Input
                                 ? node.AddDynamicInput(valueType, connectionType, typeConstraint, name)
                                 : node.AddDynamicOutput(valueType, connectionType, typeConstraint, name);
            result.push_back({&port, here, connections});
        }
        // An unlisted "Enter" still needs an entry, or ReadInputConnections would pass it by and
        // its side of the connections would stay empty. It goes to the front, where it must stand
        // when written.
        if (decision && !enterListed)
            result.insert(result.begin(), PendingPort{&decision->Enter(), path, nullptr});
        return result;
    }

    void BuildNameIndex()
    {
        // try_emplace keeps the first node of a name. With "Cut" at positions 0 and 3, the name
        // reaches 0, and the other is reached by the index 3.
        for (auto& pending : _pending)
            if (pending.Node)
                _byName.try_emplace(pending.Node->Name(), pending.Node);
    }

    // A stored reference to a node: its name (the first node of that name) or its index in
    // the node list (for nodes whose name is not unique).
    Node* ResolveNode(const Json& ref, const std::string& path, bool* failedNode)
    {
        *failedNode = false;
        if (ref.is_string())
        {
            // Loaded nodes are tried before failed names: if one of two nodes with the same name
            // failed, the reference goes to the one that loaded.
            auto it = _byName.find(ref.get<std::string>());
            if (it != _byName.end())
                return it->second;
            // A node that failed to load has been reported already; don't pile on.
            if (_failedNames.contains(ref.get<std::string>()))
            {
                *failedNode = true;
                return nullptr;
            }
            _r.Error(path, "connection to a missing node " + Quote(ref.get<std::string>()));
            return nullptr;
        }
        if (ref.is_number_integer())
        {
            auto index = ref.get<std::int64_t>();
            // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
            if (index >= 0 && static_cast<std::size_t>(index) < _pending.size())
            {
                // Null for an entry that failed to load. Its own error is already recorded, so
                // none is added here.
                Node* node = _pending[static_cast<std::size_t>(index)].Node;
                *failedNode = node == nullptr;
                return node;
            }
            _r.Error(path, "connection to a missing node: index " + std::to_string(index) +
                               " is outside the node list");
            return nullptr;
        }
        _r.Error(path, "expected a node name or node index, got " + TypeName(ref));
        return nullptr;
    }

    // Reads one {"node", "port"} entry and returns the far port.
    NodePort* ResolveConnection(const Json& entry, const std::string& path, const NodePort& from)
    {
        if (!entry.is_object())
        {
            _r.Error(path, "expected {\"node\": name, \"port\": name}, got " + TypeName(entry));
            return nullptr;
        }
        _r.CheckKeys(entry, path, {"node", "port"});
        const Json* nodeRef = _r.Find(entry, "node");
        const Json* portName = _r.Find(entry, "port");
        if (!nodeRef || !portName)
        {
            _r.Error(path, nodeRef ? "missing field \"port\"" : "missing field \"node\"");
            return nullptr;
        }
        if (!portName->is_string())
        {
            _r.Error(path + ".port", "expected a port name, got " + TypeName(*portName));
            return nullptr;
        }
        bool failedNode = false;
        Node* far = ResolveNode(*nodeRef, path + ".node", &failedNode);
        if (!far)
            return nullptr;
        const std::string& name = portName->get_ref<const std::string&>();
        // The first pass has ended, so the port may belong to a node later in the file.
        NodePort* port = far->GetPort(name);
        if (!port)
        {
            _r.Error(path + ".port", "connection to a missing port: node " + Quote(far->Name()) +
                                         " has no port " + Quote(name));
            return nullptr;
        }
        // Compares addresses, not names, so two different nodes that share a name can be
        // connected.
        if (far == &from.OwnerNode())
        {
            _r.Error(path, "a node cannot connect to itself");
            return nullptr;
        }
        // Serves both callers: coming from an output it demands an input, and coming from an input
        // it demands an output.
        if (port->Direction() == from.Direction())
        {
            if (from.IsOutput())
                _r.Error(path, "port " + Quote(name) + " of node " + Quote(far->Name()) +
                                   " is an output: an output connects only to an input");
            else
                _r.Error(path, "port " + Quote(name) + " of node " + Quote(far->Name()) +
                                   " is an input: an input is connected only from an output");
            return nullptr;
        }
        return port;
    }

    void ReadOutputConnections(PendingNode& pending)
    {
        for (auto& p : pending.Ports)
        {
            if (!p.Port->IsOutput() || !p.Connections)
                continue;
            for (std::size_t k = 0; k < p.Connections->size(); ++k)
            {
                const std::string here = p.Path + ".connections[" + std::to_string(k) + "]";
                NodePort* far = ResolveConnection((*p.Connections)[k], here, *p.Port);
                if (!far)
                    continue;
                // Holds what earlier turns of the loop appended, which is how a repeat is noticed.
                // Two connections to the same node are fine if their ports differ.
                auto& existing = p.Port->Connections();
                if (std::find(existing.begin(), existing.end(), far) != existing.end())
                {
                    _r.Error(here, "duplicate connection to " + Quote(far->OwnerNode().Name()) + "." +
                                       Quote(far->Name()));
                    continue;
                }
                // Appends on the output's side only. The far input is noted in _derived and gets
                // its own list in ReadInputConnections, where the order may differ.
                p.Port->AppendConnection(*far);
                _derived[far].push_back(p.Port);
            }
        }
    }

    // Needs ReadOutputConnections to have run for all nodes. The outputs decide which connections
    // exist, and a list on the input only orders them. If A and then B connect to a port of C,
    // that port gets A, B by default, or B, A when the file lists them so.
    void ReadInputConnections(PendingNode& pending)
    {
        for (auto& p : pending.Ports)
        {
            if (!p.Port->IsInput())
                continue;
            // An input that no output lists gets an empty entry from operator[], so nothing is
            // appended to it.
            const std::vector<NodePort*>& derived = _derived[p.Port];
            if (!p.Connections)
            {
                for (NodePort* from : derived)
                    p.Port->AppendConnection(*from);
                continue;
            }
            // A stored order for the input side: the same connections, in the author's order.
            std::vector<NodePort*> listed;
            for (std::size_t k = 0; k < p.Connections->size(); ++k)
            {
                const std::string here = p.Path + ".connections[" + std::to_string(k) + "]";
                NodePort* from = ResolveConnection((*p.Connections)[k], here, *p.Port);
                if (!from)
                    continue;
                // An entry counts only if it is no repeat and its output lists this port as well;
                // otherwise the two sides would disagree.
                if (std::find(listed.begin(), listed.end(), from) != listed.end())
                    _r.Error(here, "duplicate connection from " + Quote(from->OwnerNode().Name()) + "." +
                                       Quote(from->Name()));
                else if (std::find(derived.begin(), derived.end(), from) == derived.end())
                    _r.Error(here, "output " + Quote(from->Name()) + " of node " +
                                       Quote(from->OwnerNode().Name()) + " does not list this connection");
                else
                    listed.push_back(from);
            }
            // The check the other way round: if outputs A and B both list this port but the stored
            // list has A alone, B is reported. With both checks passed, the two sides hold the
            // same connections.
            for (NodePort* from : derived)
                if (std::find(listed.begin(), listed.end(), from) == listed.end())
                    _r.Error(p.Path + ".connections", "misses the connection from output " +
                                                          Quote(from->Name()) + " of node " +
                                                          Quote(from->OwnerNode().Name()));
            for (NodePort* from : listed)
                p.Port->AppendConnection(*from);
        }
    }

    void ReadStartNode(const Json& start)
    {
        // Null has the same effect as a missing key: SetStartNode is not called.
        if (start.is_null())
            return;
        if (start.is_string())
        {
            // Uses the same index as connections, so a repeated name means the first node that has
            // it.
            auto it = _byName.find(start.get<std::string>());
            if (it == _byName.end())
                _r.Error("$.startNode",
                         "start node " + Quote(start.get<std::string>()) + " is not in the graph");
            else
                _graph.SetStartNode(it->second);
            return;
        }
        if (start.is_number_integer())
        {
            auto index = start.get<std::int64_t>();
            // An index that points at a failed entry matches neither branch: no start is set and
            // no error is added, as ReadNode has reported that entry.
            if (index < 0 || static_cast<std::size_t>(index) >= _pending.size())
                _r.Error("$.startNode", "start node index " + std::to_string(index) + " is not in the graph");
            else if (Node* node = _pending[static_cast<std::size_t>(index)].Node)
                _graph.SetStartNode(node);
            return;
        }
        _r.Error("$.startNode", "expected a node name, a node index or null, got " + TypeName(start));
    }

    Reader& _r;
    StateGraph& _graph;
    std::vector<PendingNode> _pending;
    std::map<std::string, Node*, std::less<>> _byName;
    std::set<std::string> _failedNames;
    // For an input port, the outputs that listed it, in file order by node, port and entry.
    std::map<const NodePort*, std::vector<NodePort*>> _derived;
};

} // namespace

// A base class is initialised before the members, so JoinMessages reads the list before it is
// moved into _errors.
GraphLoadException::GraphLoadException(std::vector<GraphFileError> errors)
    : std::runtime_error(JoinMessages(errors)), _errors(std::move(errors))
{
}

// Goes through size, syntax and content in turn, and an error in one stage keeps the next from
// running. Graph is set only when the error list is still empty at the end.
GraphLoadResult LoadGraphFromString(std::string_view text, const std::string& file,
                                    const GraphFileLimits& limits)
{
    GraphLoadResult result;
    Reader reader(file, limits);
    // Checked before parsing, so an oversized text costs no parsing. A text of exactly MaxBytes is
    // accepted.
    if (text.size() > limits.MaxBytes)
    {
        reader.Error("$", "file is larger than " + std::to_string(limits.MaxBytes) + " bytes");
        result.Errors = std::move(reader.Errors());
        return result;
    }
    Json root;
    try
    {
        const int maxDepth = limits.MaxDepth;
        // The parser reports depth 0 for the outermost object or list. A limit of 64 therefore
        // admits depths 0 to 63, which is 64 nested levels, and the 65th throws.
        Json::parser_callback_t guard = [maxDepth](int depth, Json::parse_event_t event, Json&)
        {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= maxDepth)
                throw TooDeep{};
            return true;
        };
        // If this throws, the assignment does not happen and root stays null; the test of the
        // error list below keeps it from being read.
        root = Json::parse(text.begin(), text.end(), guard);
    }
    catch (const TooDeep&)
    {
        reader.Error("$", "nesting deeper than " + std::to_string(limits.MaxDepth) + " levels");
    }
    catch (const Json::exception& e)
    {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        if (auto close = what.find("] "); close != std::string::npos && what.starts_with("[json.exception"))
            what = what.substr(close + 2);
        reader.Error("$", "not valid JSON: " + what);
    }
    if (reader.Errors().empty())
    {
        auto graph = std::make_shared<StateGraph>();
        GraphReader(reader, *graph).Read(root);
        // Looks at the list again, now for errors from GraphReader. If there are some, the partial
        // graph is released at the end of this block.
        if (reader.Errors().empty())
            result.Graph = std::move(graph);
    }
    result.Errors = std::move(reader.Errors());
    return result;
}

GraphLoadResult LoadGraphFromFile(const std::filesystem::path& path, const GraphFileLimits& limits)
{
    GraphLoadResult result;
    const std::string file = path.string();
    std::error_code ec;
    // Asked first because some systems open a folder as a stream and fail only on reading. The
    // error_code form does not throw; a missing path gives false and is reported by the open
    // below.
    if (std::filesystem::is_directory(path, ec))
    {
        result.Unreadable = true;
        result.Errors.push_back({file, "$", "cannot read file: it is a folder"});
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        result.Unreadable = true;
        result.Errors.push_back({file, "$", std::string("cannot read file: ") + std::strerror(errno)});
        return result;
    }
    // Keeps an oversized file from being read into memory. If the size cannot be had, reading goes
    // on and LoadGraphFromString checks the length of the text.
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > limits.MaxBytes)
    {
        result.Unreadable = true;
        result.Errors.push_back(
            {file, "$", "file is larger than " + std::to_string(limits.MaxBytes) + " bytes"});
        return result;
    }
    // An empty file gives empty text, which the parser reports as invalid JSON while Unreadable
    // stays false.
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
    {
        result.Unreadable = true;
        result.Errors.push_back({file, "$", "cannot read file"});
        return result;
    }
    return LoadGraphFromString(content.str(), file, limits);
}

std::shared_ptr<StateGraph> LoadGraphOrThrow(const std::filesystem::path& path)
{
    // Uses the default limits; a caller that needs others has to call LoadGraphFromFile.
    auto result = LoadGraphFromFile(path);
    if (!result.Ok())
        throw GraphLoadException(std::move(result.Errors));
    return result.Graph;
}

} // namespace StateGraph
