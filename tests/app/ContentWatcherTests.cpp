// The watcher behind storyplayer --watch: which edits of a content folder it reports.
#include "app/ContentWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

class ContentWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _dir = fs::temp_directory_path() / ("content_watcher_" + std::to_string(getpid()));
        fs::remove_all(_dir);
        fs::create_directories(_dir / "timeline");
        fs::create_directories(_dir / "generated");
        Write("story.json");
        Write("timeline/a.timeline.json");
        Write("generated/a.mp4");
    }
    void TearDown() override { fs::remove_all(_dir); }

    void Write(const std::string& name) { std::ofstream(_dir / name) << name; }
    // A later modification time without waiting for the clock.
    void Touch(const std::string& name)
    {
        fs::last_write_time(_dir / name, fs::last_write_time(_dir / name) + std::chrono::seconds(2));
    }

    fs::path _dir;
};

TEST_F(ContentWatcherTest, ReportsEachEditOnceAndLeavesTheMediaFolderOut)
{
    App::ContentWatcher watcher(_dir);
    EXPECT_EQ(watcher.Poll(), std::nullopt);

    Touch("timeline/a.timeline.json");
    EXPECT_EQ(watcher.Poll(), "timeline/a.timeline.json");
    EXPECT_EQ(watcher.Poll(), std::nullopt); // reported once

    Write("timeline/b.timeline.json");
    EXPECT_EQ(watcher.Poll(), "timeline/b.timeline.json");

    fs::remove(_dir / "story.json");
    EXPECT_EQ(watcher.Poll(), "story.json");

    // The recipe writes many media files; the catalog it writes last stands for them.
    Touch("generated/a.mp4");
    Write("generated/b.mp4");
    EXPECT_EQ(watcher.Poll(), std::nullopt);
}

} // namespace
