#pragma once
// The story graph file (docs/story-graph.md, content/schema/story-graph.schema.json): load
// with located errors, save without losing anything (load, save, load gives the same graph).
#include "story/graph/StateGraph.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace StateGraph
{

// One thing wrong with a graph file: where (a JSON path such as "$.nodes[2].ports[0]") and what.
struct GraphFileError
{
    std::string File;
    std::string Path;
    std::string Message;
    // "FILE: PATH: message"
    std::string ToString() const;
};

struct GraphLoadResult
{
    // Null unless the file loaded without a single error: a half-read graph is never used.
    std::shared_ptr<StateGraph> Graph;
    std::vector<GraphFileError> Errors;
    // The file could not be read at all (missing, unreadable, too large).
    bool Unreadable = false;
    bool Ok() const { return Graph != nullptr; }
};

class GraphLoadException : public std::runtime_error
{
public:
    explicit GraphLoadException(std::vector<GraphFileError> errors);
    const std::vector<GraphFileError>& Errors() const { return _errors; }

private:
    std::vector<GraphFileError> _errors;
};

struct GraphFileLimits
{
    std::size_t MaxBytes = 64u * 1024u * 1024u;
    int MaxDepth = 64;
    // Stop collecting after this many errors; the file is wrong either way.
    std::size_t MaxErrors = 200;
};

GraphLoadResult LoadGraphFromString(std::string_view text, const std::string& file = "<memory>",
                                    const GraphFileLimits& limits = {});
GraphLoadResult LoadGraphFromFile(const std::filesystem::path& path, const GraphFileLimits& limits = {});
// Throws GraphLoadException with every error found.
std::shared_ptr<StateGraph> LoadGraphOrThrow(const std::filesystem::path& path);

std::string SaveGraphToString(const StateGraph& graph);
// Writes to a temporary file beside the target, then renames it over the target, so a
// failed save leaves the old file intact. Throws std::runtime_error on failure.
void SaveGraphToFile(const StateGraph& graph, const std::filesystem::path& path);

// Compares everything the file keeps; on a difference returns false and says what differs.
bool SameGraph(const StateGraph& a, const StateGraph& b, std::string* difference = nullptr);

} // namespace StateGraph
