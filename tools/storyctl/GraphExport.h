#pragma once
// Drawings of the story graph: Graphviz DOT (one cluster per chapter, a shape per node kind,
// checkpoints and endings marked, answer texts on decision edges) and a JSON node/edge list.
#include "story/graph/StateGraph.h"

#include <set>
#include <string>

namespace StoryCtl
{

// With `reached`, every node is filled by whether some played path entered it (explore's map).
std::string ToDot(const ::StateGraph::StateGraph& graph, const std::set<std::string>* reached = nullptr);
std::string ToGraphJson(const ::StateGraph::StateGraph& graph);
// Runs Graphviz `dot -Tsvg` on the DOT text without a shell and returns the SVG.
// Throws std::runtime_error when dot is missing or fails.
std::string RenderSvg(const std::string& dot);
// The story map as SVG, laid out as the player's story map screen lays it out (chapter bands,
// depth columns; StateGraph::LayOutStoryMap): needs no Graphviz. With `reached`, filled as
// ToDot fills them.
std::string ToStoryMapSvg(const ::StateGraph::StateGraph& graph,
                          const std::set<std::string>* reached = nullptr);

// Text made safe inside SVG/HTML elements and quoted attributes. Newlines become spaces: every
// place this text goes (labels, captions, table cells) is one line.
std::string EscapeMarkup(const std::string& text);

} // namespace StoryCtl
