#pragma once
// Plays every distinct path of a story with the real player: the paths come from walking the
// graph with the game's rules (Simulate), each is played headless in fixed step by storyplayer
// with --autoplay, and the traces say which nodes and endings were really reached.
#include "story/graph/StateGraph.h"

#include <memory>
#include <string>
#include <vector>

namespace StoryCtl
{

struct ExploreOptions
{
    std::string Content;            // content folder
    std::string OutDir = "explore"; // report.json, report.html, paths/N/
    std::string Player;             // storyplayer binary
    std::string Mode = "phone";     // phone or headset
    int Jobs = 4;                   // players at once
    bool Pictures = false;          // GLES with a screenshot of each scene's first frame
    bool Progress = true;           // progress bar on stderr
    double Seconds = 900;           // game seconds a path may take before it counts as stopped
};

// The answer sequences that lead to different nodes: a decision is branched the first time a
// path meets it, so each loop and each retry is taken at most once.
std::vector<std::vector<int>> EnumeratePaths(const std::shared_ptr<::StateGraph::StateGraph>& graph);

// Returns the exit code: 0 all good, 1 a finding (error line, crash, no ending, unreached node
// or ending), 2 unusable input.
int Explore(const ExploreOptions& options);

} // namespace StoryCtl
