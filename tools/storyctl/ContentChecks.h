#pragma once
// Checks across the files of a content folder: the graph, its catalog, its timelines and its
// main scene must agree, or the player finds out only while someone plays.
#include "StoryRules.h"

#include <string>
#include <vector>

namespace StoryCtl
{

struct LocatedFinding
{
    std::string File;
    Finding What;
};

struct ContentReport
{
    bool Unreadable = false;
    std::vector<LocatedFinding> Findings;
    int Errors() const;
    int Warnings() const;
};

// `folder` holds story.json, catalog.json, scenes/Main_VideoPlayer.scene.json and the timelines.
ContentReport ValidateContent(const std::string& folder);

} // namespace StoryCtl
