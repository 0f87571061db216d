#pragma once
// Port maintenance for the authoring side: keeps a node's dynamic ports in step with its
// data (answer outputs with the answer texts).
#include "story/graph/NodeGraph.h"

#include <string>
#include <vector>

namespace StateGraph
{

class NodeExtensions
{
public:
    // value true: make sure a dynamic input named exactly `name` exists (added with
    // connection type Multiple and constraint None); value false: remove every dynamic input
    // of that name.
    static void SetDynamicInput(Node& node, const std::string& type, bool value, const std::string& name);
    static void SetDynamicOutput(Node& node, const std::string& type, bool value, const std::string& name);
    // Makes the number of dynamic outputs whose names begin with `name` equal to `count`:
    // adds "name n", "name n+1", ... after the existing ones, or removes from the last back.
    static void SetOutputs(Node& node, const std::string& type, int count, const std::string& name);
    // Pads with "" or trims from the end until `questions` holds `count` entries.
    static void SetQuestionsCount(Node* node, int count, std::vector<std::string>& questions);
};

} // namespace StateGraph
