#include "GraphFixtures.h"

#include "story/graph/StoryMapLayout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

using namespace GraphFixtures;
using StateGraph::StoryMapEnding;
using StateGraph::StoryMapLayout;

// Chapter 1: Intro -> Q -(Left)-> A -> Join, Q -(Right)-> B (titled) -> Join, Q -(Stop)-> Lose;
// Join -> Card (a title card of chapter 2) -> Move -> Move2 -> Win, and Move2 loops back
// to Move. Lost is connected to nothing.
struct Story
{
    StateGraph::StateGraph Graph;
    Story()
    {
        auto& intro = Add<TimelineNode>(Graph, "Intro");
        auto& q = Add<DecisionNode>(Graph, "Q");
        q.SetQuestion("Kam ďalej?");
        q.SetQuestions({"Doľava", "Doprava", "Zastaviť"});
        auto& a = Add<TimelineNode>(Graph, "A");
        auto& b = Add<TimelineNode>(Graph, "B");
        auto& lose = Add<TimelineNode>(Graph, "Lose");
        lose.SetNodeType(StateGraph::StateNodeType::End);
        auto& join = Add<TimelineNode>(Graph, "Join");
        auto& card = Add<CutNode>(Graph, "Card");
        card.SetChapter(StateGraph::Chapter::Chapter2);
        card.SetTimeString("Kapitola 2\nDomov");
        auto& move = Add<TimelineNode>(Graph, "Move");
        move.SetChapter(StateGraph::Chapter::Chapter2);
        b.SetTitle("Sídlisko"); // the author's title comes before the answer leading there
        auto& release = Add<MemoryReleaseNode>(Graph, "Move2");
        auto& win = Add<StaticPhotoNode>(Graph, "Win");
        win.SetNodeType(StateGraph::StateNodeType::Finish);
        Add<TimelineNode>(Graph, "Lost");
        Link(intro, q);
        // Answers in port order: B's port comes second although B is linked first.
        Out(q, "Answer 0");
        Link(q, b, "Answer 1");
        Link(q, a, "Answer 0");
        Link(q, lose, "Answer 2");
        Link(a, join);
        Link(b, join);
        Link(join, card);
        Link(card, move);
        Link(move, release);
        Link(release, win);
        Link(release, move, "Again");
        Graph.SetStartNode(&intro);
    }
};

TEST(StoryMapLayout, NodesGoToTheirChapterBandAtTheirLongestDepthWithLoopsLeftOut)
{
    Story story;
    const StoryMapLayout layout = StateGraph::LayOutStoryMap(story.Graph);
    struct Place
    {
        int Band, Column, Row;
        std::string Title;
        StoryMapEnding Ending = StoryMapEnding::None;
    };
    const std::map<std::string, Place> expected = {
        {"Intro", {0, 0, 0, "Intro"}},
        {"Q", {0, 1, 0, "Kam ďalej?"}},
        {"A", {0, 2, 0, "Doľava"}},
        {"B", {0, 2, 1, "Sídlisko"}},
        {"Lose", {0, 2, 2, "Zastaviť", StoryMapEnding::Losing}},
        {"Join", {0, 3, 0, "Join"}},
        // An unconnected node has depth 0 in chapter 1 (its own chapter).
        {"Lost", {0, 0, 1, "Lost"}},
        {"Card", {1, 0, 0, "Kapitola 2\nDomov"}},
        {"Move", {1, 1, 0, "Move"}},
        // No chapter of its own: that of the node it is reached from.
        {"Move2", {1, 2, 0, "Move2"}},
        {"Win", {1, 3, 0, "Win", StoryMapEnding::Final}},
    };
    ASSERT_EQ(layout.Nodes.size(), expected.size());
    for (const auto& node : layout.Nodes)
    {
        const Place& place = expected.at(node.Name);
        EXPECT_EQ(node.Band, place.Band) << node.Name;
        EXPECT_EQ(node.Column, place.Column) << node.Name;
        EXPECT_EQ(node.Row, place.Row) << node.Name;
        EXPECT_EQ(node.Title, place.Title) << node.Name;
        EXPECT_EQ(node.Ending, place.Ending) << node.Name;
        EXPECT_EQ(node.IsStart, node.Name == "Intro") << node.Name;
    }
    EXPECT_EQ(layout.Columns, 4);
    EXPECT_EQ(layout.BandRows, (std::vector<int>{3, 1}));

    int backward = 0;
    for (const auto& edge : layout.Edges)
    {
        const std::string from = layout.Nodes[edge.From].Name, to = layout.Nodes[edge.To].Name;
        if (edge.Backward)
        {
            ++backward;
            EXPECT_EQ(from + "->" + to, "Move2->Move");
        }
        if (from == "Q")
            EXPECT_EQ(edge.Answer, to == "A" ? "Doľava" : to == "B" ? "Doprava" : "Zastaviť");
        else
            EXPECT_EQ(edge.Answer, "") << from << "->" << to;
    }
    EXPECT_EQ(backward, 1);
    EXPECT_EQ(layout.Edges.size(), 11u);
}

TEST(StoryMapLayout, CentresSpreadBandsByTheirRowsAndCentreShortColumns)
{
    Story story;
    const StoryMapLayout layout = StateGraph::LayOutStoryMap(story.Graph);
    auto centre = [&](const std::string& name)
    {
        for (const auto& node : layout.Nodes)
            if (node.Name == name)
                return layout.Centre(node);
        ADD_FAILURE() << name;
        return StateGraph::StoryMapPoint{};
    };
    // Four rows in all (3 + 1), four columns.
    EXPECT_FLOAT_EQ(layout.Cell().X, 0.25f);
    EXPECT_FLOAT_EQ(layout.Cell().Y, 0.25f);
    EXPECT_FLOAT_EQ(centre("A").X, 0.625f);
    EXPECT_FLOAT_EQ(centre("A").Y, 0.125f);
    EXPECT_FLOAT_EQ(centre("Lose").Y, 0.625f);
    EXPECT_FLOAT_EQ(centre("Q").Y, 0.375f); // alone in its column: the band's middle row
    EXPECT_FLOAT_EQ(centre("Win").Y, 0.875f);
}

TEST(StoryMapLayout, AnEmptyGraphHasNothingToPlace)
{
    StateGraph::StateGraph graph;
    const StoryMapLayout layout = StateGraph::LayOutStoryMap(graph);
    EXPECT_TRUE(layout.Nodes.empty());
    EXPECT_TRUE(layout.Edges.empty());
    EXPECT_EQ(layout.TotalRows(), 0);
}

} // namespace
