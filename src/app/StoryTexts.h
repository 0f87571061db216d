#pragma once
// Every player-facing text a story shows, as written (the source language): the questions,
// answers and title cards of its graph, the texts of its scenes, and the player's own
// captions and default texts. What a translator translates, and what `storyctl lang check`
// holds each language table to.
#include <filesystem>
#include <string>
#include <vector>

namespace App
{

struct StoryText
{
    std::string Text;
    std::string
        Where; // the first place it is shown from: "story.json: Ch1_Q1", "scenes/Init.scene.json", "player"
};

struct StoryTextsResult
{
    std::vector<StoryText> Texts; // each text once, in the order first found
    std::vector<std::string> Errors;
};

StoryTextsResult CollectStoryTexts(const std::filesystem::path& content);

// The component fields whose strings are player-facing texts: {component type, field}.
struct TranslatedField
{
    const char* Type;
    const char* Field;
};
const std::vector<TranslatedField>& TranslatedFields();

} // namespace App
