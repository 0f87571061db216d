#pragma once
// The author's checks of a story graph: the file's own errors plus the rules a playable story
// keeps (start set, everything reachable, decisions with matching answers, endings without
// and other nodes with a way on, no decision loops, names that find the node meant).
#include "story/graph/GraphJson.h"

#include <string>
#include <vector>

namespace StoryCtl
{

enum class Severity
{
    Error,
    Warning,
};

struct Finding
{
    Severity Level = Severity::Error;
    std::string Path;
    std::string Message;
};

struct ValidationReport
{
    std::string File;
    bool Unreadable = false;
    std::vector<Finding> Findings;
    int Errors() const;
    int Warnings() const;
};

// A folder is taken to hold story.json.
std::string ResolveStoryPath(const std::string& path);
ValidationReport ValidateFile(const std::string& path);
// Rules over a loaded graph.
std::vector<Finding> CheckStoryRules(const ::StateGraph::StateGraph& graph);

std::string NodePath(const ::StateGraph::StateGraph& graph, const ::StateGraph::Node& node);

} // namespace StoryCtl
