/*
 * Turns a story graph into a map of bands, columns and rows, and those into fractions of a drawing
 * area. The stages of LayOutStoryMap build on each other: edges first, then a search that marks
 * the loop-closing ones, then depths, chapters, titles, columns and finally rows. One index means
 * the same node throughout, in the graph, in layout.Nodes and in the local arrays. The result
 * copies its texts and keeps no pointer into the graph. Cell and Centre work from that result
 * alone.
 */
#include "story/graph/StoryMapLayout.h"

#include "story/graph/StateGraphNodes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

namespace StateGraph
{

namespace
{

using namespace ::StateGraphNodes;

// Only timeline and cut nodes store a chapter. The empty result for other kinds tells the layout
// to fill one in from the nodes before them.
std::optional<Chapter> OwnChapter(const Node& node)
{
    if (auto* t = dynamic_cast<const TimelineNode*>(&node))
        return t->Chapter();
    if (auto* c = dynamic_cast<const CutNode*>(&node))
        return c->Chapter();
    return std::nullopt;
}

// The role counts only on timeline and photo nodes: a cut or memory-release node marked End or
// Finish still gives None, and so does a decision, which has no role.
StoryMapEnding EndingOf(const Node& node)
{
    const auto* state = dynamic_cast<const StateNode*>(&node);
    if (!state || !(dynamic_cast<const TimelineNode*>(&node) || dynamic_cast<const StaticPhotoNode*>(&node)))
        return StoryMapEnding::None;
    if (state->NodeType() == StateNodeType::End)
        return StoryMapEnding::Losing;
    if (state->NodeType() == StateNodeType::Finish)
        return StoryMapEnding::Final;
    return StoryMapEnding::None;
}

} // namespace

StoryMapLayout LayOutStoryMap(const StateGraph& graph)
{
    StoryMapLayout layout;
    const auto& nodes = graph.Nodes();
    const std::size_t count = nodes.size();
    std::map<const Node*, std::size_t> index;
    for (std::size_t i = 0; i < count; ++i)
        index[nodes[i].get()] = i;

    // Edges in port order; a decision's answer texts go with its outputs.
    std::vector<std::vector<std::size_t>> next(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto* decision = dynamic_cast<const DecisionNode*>(nodes[i].get());
        std::size_t answer = 0;
        for (NodePort* port : nodes[i]->Outputs())
        {
            Node* far = port->ConnectedNode();
            // A port that is unconnected or leads outside this graph gives no edge, so From and To
            // are always valid indices into Nodes.
            if (!far || !index.count(far))
                continue;
            StoryMapEdge edge{i, index[far], {}, false};
            if (decision)
            {
                const auto& texts = decision->Questions();
                // With fewer texts than outputs, the remaining edges keep an empty answer.
                if (texts && answer < texts->size())
                    edge.Answer = (*texts)[answer];
                ++answer;
            }
            layout.Edges.push_back(edge);
            // Stores the edge's index, not the target node's, so later stages can reach and mark
            // the edge itself. An index also stays valid when Edges grows.
            next[i].push_back(layout.Edges.size() - 1);
        }
    }

    // Depth first from the start, then from every node not met yet: an edge to a node still
    // on the road closes a loop and is left out of the depths.
    std::vector<int> state(count, 0); // 0 unseen, 1 on the road, 2 done
    std::vector<std::size_t> order;   // finishing order, reversed below
    // Uses its own stack, so a long story cannot exhaust the call stack. Each entry is a node and
    // the position of its next edge to follow.
    const auto visit = [&](std::size_t root)
    {
        if (state[root] != 0)
            return;
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty())
        {
            // Both names refer into the stack's last entry, and emplace_back below may move the
            // entries. That is why the position is advanced before the push and neither name is
            // used after it.
            auto& [node, at] = stack.back();
            if (at < next[node].size())
            {
                StoryMapEdge& edge = layout.Edges[next[node][at++]];
                // For A to B to A, A is still on the road when B's edge is read, so that edge is
                // marked. An edge to a finished node closes no loop and still counts for depth.
                if (state[edge.To] == 1)
                    edge.Backward = true;
                else if (state[edge.To] == 0)
                {
                    state[edge.To] = 1;
                    stack.emplace_back(edge.To, 0);
                }
                continue;
            }
            // A node finishes only after all nodes its unmarked edges lead to, which is what makes
            // the reversed order usable for depths.
            state[node] = 2;
            order.push_back(node);
            stack.pop_back();
        }
    };
    const Node* start = graph.StartNode();
    // Going first from the start decides which edge of a loop is cut. With S to A to B to A it is
    // B to A; a search begun at B would cut A to B instead.
    if (start && index.count(start))
        visit(index[start]);
    for (std::size_t i = 0; i < count; ++i)
        visit(i);
    // Now each node comes before the targets of its unmarked edges, so its depth is final when it
    // is passed on. With S to A, A to B and S to B, B first gets 1 from S, then 2 through A.
    std::reverse(order.begin(), order.end());
    std::vector<int> depth(count, 0);
    for (std::size_t node : order)
        for (std::size_t e : next[node])
            if (!layout.Edges[e].Backward)
                depth[layout.Edges[e].To] = std::max(depth[layout.Edges[e].To], depth[node] + 1);

    // Chapters: a node's own, else that of the node it is first reached from.
    std::vector<std::optional<Chapter>> chapter(count);
    for (std::size_t i = 0; i < count; ++i)
        chapter[i] = OwnChapter(*nodes[i]);
    {
        std::vector<bool> seen(count, false);
        const auto spread = [&](std::size_t root)
        {
            std::deque<std::size_t> queue{root};
            while (!queue.empty())
            {
                const std::size_t node = queue.front();
                queue.pop_front();
                // A node can be queued several times before its turn; expanding it only once also
                // ends the walk on loops.
                if (seen[node])
                    continue;
                seen[node] = true;
                for (std::size_t e : next[node])
                {
                    const std::size_t to = layout.Edges[e].To;
                    // A chapter already present is never overwritten. A decision after a Chapter2
                    // scene becomes Chapter2 and hands that on to a photo node behind it.
                    if (!chapter[to] && chapter[node])
                        chapter[to] = chapter[node];
                    queue.push_back(to);
                }
            }
        };
        if (start && index.count(start))
            spread(index[start]);
        for (std::size_t i = 0; i < count; ++i)
            spread(i);
    }
    std::map<int, int> bandOf; // chapter number -> band, in chapter order
    // Nodes still without a chapter count as number 0, the same as Chapter1.
    for (std::size_t i = 0; i < count; ++i)
        bandOf[chapter[i] ? static_cast<int>(*chapter[i]) : 0] = 0;
    int bands = 0;
    // The map iterates by ascending key, so chapters 0 and 2 become bands 0 and 1 with no empty
    // band between them.
    for (auto& [chapterNumber, band] : bandOf)
        band = bands++;

    layout.Nodes.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        StoryMapNode& n = layout.Nodes[i];
        n.Name = nodes[i]->Name();
        n.Kind = std::string(KindName(*nodes[i]));
        n.Ending = EndingOf(*nodes[i]);
        n.IsStart = nodes[i].get() == start;
        n.Band = bandOf[chapter[i] ? static_cast<int>(*chapter[i]) : 0];
        if (!nodes[i]->Title().empty())
            n.Title = nodes[i]->Title();
        else if (auto* d = dynamic_cast<const DecisionNode*>(nodes[i].get()); d && !d->Question().empty())
            n.Title = d->Question();
        else if (auto* c = dynamic_cast<const CutNode*>(nodes[i].get()); c && !c->TimeString().empty())
            n.Title = c->TimeString();
    }
    // The first edge with an answer wins, because the title is no longer empty for later ones.
    // This must run before the fallback to names, which leaves no title empty to fill.
    for (const StoryMapEdge& edge : layout.Edges)
        if (!edge.Answer.empty() && layout.Nodes[edge.To].Title.empty())
            layout.Nodes[edge.To].Title = edge.Answer;
    for (StoryMapNode& n : layout.Nodes)
        if (n.Title.empty())
            n.Title = n.Name;

    // Columns inside each band from its shallowest node; rows by the mean row of the nodes a
    // node is reached from, then graph order.
    std::vector<int> bandStart(static_cast<std::size_t>(bands), 1 << 30);
    // A band exists only if some node is in it, so the large starting value is always replaced by
    // a real depth.
    for (std::size_t i = 0; i < count; ++i)
        bandStart[static_cast<std::size_t>(layout.Nodes[i].Band)] =
            std::min(bandStart[static_cast<std::size_t>(layout.Nodes[i].Band)], depth[i]);
    std::vector<std::size_t> byDepth(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        byDepth[i] = i;
        // Depth counts from the start of the story, columns from the band's edge: in a band whose
        // shallowest node has depth 4, a node of depth 6 goes to column 2.
        layout.Nodes[i].Column = depth[i] - bandStart[static_cast<std::size_t>(layout.Nodes[i].Band)];
        layout.Columns = std::max(layout.Columns, layout.Nodes[i].Column + 1);
    }
    std::stable_sort(byDepth.begin(), byDepth.end(), [&](auto a, auto b) { return depth[a] < depth[b]; });
    std::vector<std::vector<std::size_t>> previous(count);
    for (const StoryMapEdge& edge : layout.Edges)
        if (!edge.Backward)
            previous[edge.To].push_back(edge.From);
    std::vector<bool> placed(count, false);
    std::map<std::pair<int, int>, std::vector<std::pair<double, std::size_t>>> cells;
    std::size_t at = 0;
    // Handles one depth at a time. Unmarked edges lead only to greater depths, so the rows of a
    // node's predecessors are already fixed.
    while (at < byDepth.size())
    {
        std::size_t end = at;
        while (end < byDepth.size() && depth[byDepth[end]] == depth[byDepth[at]])
            ++end;
        cells.clear();
        for (std::size_t k = at; k < end; ++k)
        {
            const std::size_t node = byDepth[k];
            double sum = 0.0;
            int from = 0;
            for (std::size_t p : previous[node])
                if (placed[p] && layout.Nodes[p].Band == layout.Nodes[node].Band)
                    sum += layout.Nodes[p].Row, ++from;
            // Predecessors in rows 0 and 3 give 1.5. A node with none in its band gets a tiny key
            // from its index, so node 7 sorts just after key 0 and before 0.5, in graph order
            // among its like.
            const double key = from ? sum / from : static_cast<double>(node) * 1e-6;
            cells[{layout.Nodes[node].Band, layout.Nodes[node].Column}].emplace_back(key, node);
        }
        for (auto& [cell, members] : cells)
        {
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t r = 0; r < members.size(); ++r)
            {
                // The key only orders the nodes; rows are numbered without gaps, so a lone node
                // with key 1.5 still gets row 0.
                layout.Nodes[members[r].second].Row = static_cast<int>(r);
                placed[members[r].second] = true;
            }
        }
        at = end;
    }
    layout.BandRows.assign(static_cast<std::size_t>(bands), 1);
    for (const StoryMapNode& n : layout.Nodes)
        layout.BandRows[static_cast<std::size_t>(n.Band)] =
            std::max(layout.BandRows[static_cast<std::size_t>(n.Band)], n.Row + 1);
    return layout;
}

int StoryMapLayout::TotalRows() const
{
    int rows = 0;
    for (int r : BandRows)
        rows += r;
    return rows;
}

StoryMapPoint StoryMapLayout::Cell() const
{
    // The lower bounds of 1 keep an empty map from dividing by zero. Four columns and five rows
    // give a cell of 0.25 by 0.2.
    const int rows = std::max(1, TotalRows());
    return {1.0f / static_cast<float>(std::max(1, Columns)), 1.0f / static_cast<float>(rows)};
}

StoryMapPoint StoryMapLayout::Centre(const StoryMapNode& node) const
{
    const StoryMapPoint cell = Cell();
    int rowsAbove = 0;
    for (int b = 0; b < node.Band && b < static_cast<int>(BandRows.size()); ++b)
        rowsAbove += BandRows[static_cast<std::size_t>(b)];
    // A column with fewer rows than its band is centred in the band's height.
    const int bandRows =
        node.Band < static_cast<int>(BandRows.size()) ? BandRows[static_cast<std::size_t>(node.Band)] : 1;
    int columnRows = 0;
    for (const StoryMapNode& other : Nodes)
        if (other.Band == node.Band && other.Column == node.Column)
            columnRows = std::max(columnRows, other.Row + 1);
    // With BandRows {3, 2}, a node alone in its column of band 0 gets offset 1, so Y is 0.2 * (0 +
    // 1 + 0 + 0.5) = 0.3, the middle of the band's span from 0 to 0.6.
    const float offset = 0.5f * static_cast<float>(bandRows - columnRows);
    return {cell.X * (static_cast<float>(node.Column) + 0.5f),
            cell.Y * (static_cast<float>(rowsAbove) + offset + static_cast<float>(node.Row) + 0.5f)};
}

} // namespace StateGraph
