#pragma once
// Where each node of a story goes on a map of the story: one band per chapter, top to bottom
// in chapter order, and inside a band a column per depth (the longest road from the start,
// loops left out) with the nodes of one column in rows, ordered after the rows of the nodes
// they are reached from so that edges cross little. The player's story map screen and
// storyctl's drawing share it, so both show the same picture of a story.
#include "story/graph/StateGraph.h"

#include <cstddef>
#include <string>
#include <vector>

namespace StateGraph
{

enum class StoryMapEnding
{
    None,
    Losing, // a scene or photo sequence of kind End
    Final,  // of kind Finish
};

struct StoryMapNode
{
    std::string Name;
    std::string Kind; // "TimelineNode", "DecisionNode", ...
    // What a player would call it: a decision's question, a title card's text, the answer
    // that leads to a scene; the node's name when there is nothing better.
    std::string Title;
    StoryMapEnding Ending = StoryMapEnding::None;
    bool IsStart = false;
    int Band = 0;
    int Column = 0; // inside the band, from 0
    int Row = 0;    // inside the column, from 0
};

struct StoryMapEdge
{
    std::size_t From = 0; // indices into StoryMapLayout::Nodes
    std::size_t To = 0;
    std::string Answer;    // the decision's answer text; empty for other nodes
    bool Backward = false; // closes a loop: leads back to a node met earlier on the road
};

// A point of the map as fractions of its area: x from the left, y from the top.
struct StoryMapPoint
{
    float X = 0.0f;
    float Y = 0.0f;
};

struct StoryMapLayout
{
    std::vector<StoryMapNode> Nodes; // in the graph's node order
    std::vector<StoryMapEdge> Edges;
    int Columns = 0;           // the widest band's columns
    std::vector<int> BandRows; // the most nodes in one column, per band

    // The centre of a node: bands share the height by their rows, columns the width evenly.
    StoryMapPoint Centre(const StoryMapNode& node) const;
    // The size of one cell as fractions of the area (a node box fits inside).
    StoryMapPoint Cell() const;
    int TotalRows() const;
};

StoryMapLayout LayOutStoryMap(const StateGraph& graph);

} // namespace StateGraph
