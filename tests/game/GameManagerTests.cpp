/*
 * Drives a GameManager over in-memory settings stores and checks what it keeps under CHECKPOINT
 * and LIVES, which events it raises, and how those events are ordered against its writes. The
 * tests build managers through Make, call them as a game would, then read the result back through
 * the manager, the store or a captured log. Manager and test share one store, so a value put
 * straight into it is what the manager's next call works on. Two wrapper stores forward to a
 * memory store and also count saves or record which writes were grouped.
 */
#include "engine/core/Log.h"
#include "engine/settings/MemorySettingsStore.h"
#include "game/GameManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace
{

using Engine::Settings::MemorySettingsStore;
using GameManagers::GameManager;

// The memory store, counting writes to disk.
class CountingStore final : public Engine::Settings::ISettingsStore
{
public:
    std::string GetString(const std::string& key) const override { return _inner.GetString(key); }
    std::int32_t GetInt(const std::string& key) const override { return _inner.GetInt(key); }
    void SetString(const std::string& key, const std::string& value) override
    {
        _inner.SetString(key, value);
    }
    void SetInt(const std::string& key, std::int32_t value) override { _inner.SetInt(key, value); }
    bool HasKey(const std::string& key) const override { return _inner.HasKey(key); }
    void DeleteKey(const std::string& key) override { _inner.DeleteKey(key); }
    void Save() override { ++Saves; }
    int Saves = 0;

private:
    MemorySettingsStore _inner;
};

// The start values are an empty checkpoint and 3 lives, so an expected 3 or empty text in the
// tests means the manager fell back to them or restored them.
GameManager Make(Engine::Settings::ISettingsStore& store)
{
    return GameManager(store, "CHECKPOINT", "", "LIVES", 3);
}

struct StoreCase
{
    const char* Name;
    // An empty optional leaves the key out of the store, which is a different case from a stored
    // empty text or a stored 0.
    std::optional<std::string> Checkpoint;
    std::optional<int> Lives;
    std::string ExpectCheckpoint;
    int ExpectLives;
};

TEST(GameManager, ConstructorKeepsACompletePlaythroughAndResetsAPartialOne)
{
    // Both keys must be present for either to be kept: Ch2_Move without a life count gives an
    // empty checkpoint and 3 lives, and 1 life without a checkpoint goes back to 3. Presence
    // decides, not the value, so Ch2_Move with 0 lives is kept as it is.
    const StoreCase cases[] = {
        {"empty", std::nullopt, std::nullopt, "", 3},
        {"only checkpoint", "Ch2_Move", std::nullopt, "", 3},
        {"only lives", std::nullopt, 1, "", 3},
        {"both", "Ch2_Move", 2, "Ch2_Move", 2},
        {"both with no lives", "Ch2_Move", 0, "Ch2_Move", 0},
    };
    for (const auto& c : cases)
    {
        MemorySettingsStore store;
        if (c.Checkpoint)
            store.SetString("CHECKPOINT", *c.Checkpoint);
        // Asks whether a count is given, not whether it is nonzero, so the row with 0 lives still
        // stores its 0.
        if (c.Lives)
            store.SetInt("LIVES", *c.Lives);
        auto manager = Make(store);
        EXPECT_EQ(manager.GetLatestCheckpoint(), c.ExpectCheckpoint) << c.Name;
        EXPECT_EQ(manager.GetCurrentLifePoints(), c.ExpectLives) << c.Name;
        // The start values are written to the store and not just reported: both keys exist even if
        // the store began without them.
        EXPECT_TRUE(store.HasKey("CHECKPOINT") && store.HasKey("LIVES")) << c.Name;
    }
}

TEST(GameManager, LosingALifeRetriesFromTheCheckpointUntilTheLastOne)
{
    MemorySettingsStore store;
    auto manager = Make(store);
    std::vector<std::string> events;
    // The handlers read LIVES from the store at the moment of the event, so the expected counts
    // also prove that the new count is stored before the event is raised.
    manager.Retry().Subscribe(
        [&](const std::string& checkpoint)
        { events.push_back("retry '" + checkpoint + "' lives " + std::to_string(store.GetInt("LIVES"))); });
    manager.Restart().Subscribe(
        [&] { events.push_back("restart lives " + std::to_string(store.GetInt("LIVES"))); });

    // The count drops from 3 to 2 and the retry carries an empty name: a missing checkpoint does
    // not turn a retry into a restart.
    manager.DecreaseLifePoints(); // no checkpoint yet
    EXPECT_TRUE(manager.CanRetry());
    manager.SaveCheckpoint("Ch1_Intro");
    manager.DecreaseLifePoints();
    // This call takes the count from 1 to 0, which raises the restart in place of a retry.
    manager.DecreaseLifePoints();
    EXPECT_FALSE(manager.CanRetry());
    EXPECT_EQ(events,
              (std::vector<std::string>{"retry '' lives 2", "retry 'Ch1_Intro' lives 1", "restart lives 0"}));
    // A spent count (left by an older release, or edited) restarts, never wraps round to a
    // retry, and is never stored below 0.
    for (int spent : {0, -1, INT32_MIN})
    {
        // Taking 1 from INT32_MIN would overflow, so the count has to be judged before it is
        // lowered. All three values must end as a stored 0.
        store.SetInt("LIVES", spent);
        EXPECT_TRUE(manager.StoredGameIsLost()) << spent;
        manager.DecreaseLifePoints();
        EXPECT_EQ(events.back(), "restart lives 0") << spent;
        EXPECT_FALSE(manager.CanRetry()) << spent;
    }
    // 1 is the smallest count that does not mean a lost game.
    store.SetInt("LIVES", 1);
    EXPECT_FALSE(manager.StoredGameIsLost());
}

// A store that records which writes shared one WriteTogether call.
class GroupingStore final : public Engine::Settings::ISettingsStore
{
public:
    std::string GetString(const std::string& key) const override { return _inner.GetString(key); }
    std::int32_t GetInt(const std::string& key) const override { return _inner.GetInt(key); }
    void SetString(const std::string& key, const std::string& value) override
    {
        Wrote(key);
        _inner.SetString(key, value);
    }
    void SetInt(const std::string& key, std::int32_t value) override
    {
        Wrote(key);
        _inner.SetInt(key, value);
    }
    bool HasKey(const std::string& key) const override { return _inner.HasKey(key); }
    void DeleteKey(const std::string& key) override
    {
        Wrote(key);
        _inner.DeleteKey(key);
    }
    void Save() override {}
    // Writes made inside the callback build up the group's name, which is added to Groups once the
    // callback returns.
    void WriteTogether(const std::function<void()>& writes) override
    {
        _group = "";
        _inGroup = true;
        writes();
        _inGroup = false;
        Groups.push_back(_group);
    }
    std::vector<std::string> Groups; // "CHECKPOINT+LIVES" for each WriteTogether, "LIVES" for a lone write

private:
    void Wrote(const std::string& key)
    {
        // A lone write becomes an entry at once. Inside a group the keys are joined in write
        // order, so LIVES followed by CHECKPOINT gives "LIVES+CHECKPOINT" and not the reverse.
        if (!_inGroup)
            Groups.push_back(key);
        else
            _group += (_group.empty() ? "" : "+") + key;
    }
    MemorySettingsStore _inner;
    std::string _group;
    bool _inGroup = false;
};

// The checkpoint and the lives mean something only together: where they are written at the
// same time, a crash must not keep one without the other.
TEST(GameManager, CheckpointAndLivesWrittenTogetherShareOneTransaction)
{
    GroupingStore store;
    auto manager = Make(store);
    manager.SaveCheckpoint("Ch1_Intro");
    manager.DecreaseLifePoints();
    manager.GameFinished();
    manager.ResetStoredProgress();
    // The first entry comes from the constructor filling an empty store. Saving a checkpoint and
    // losing a life are single writes, while finishing and resetting each write both keys as one
    // group, lives first.
    EXPECT_EQ(store.Groups, (std::vector<std::string>{"CHECKPOINT+LIVES", "CHECKPOINT", "LIVES",
                                                      "LIVES+CHECKPOINT", "LIVES+CHECKPOINT"}));
}

TEST(GameManager, FinishingRaisesBeforeTheStoreIsReset)
{
    MemorySettingsStore store;
    auto manager = Make(store);
    manager.SaveCheckpoint("Ch3_Bank");
    manager.DecreaseLifePoints();
    // Starts at a value the test does not expect, so a handler that is not called fails the check.
    // One lost life leaves 2, and the handler must still see it although the store holds 3 once
    // GameFinished returns.
    int livesSeen = -1;
    manager.Finished().Subscribe([&] { livesSeen = manager.GetCurrentLifePoints(); });
    manager.GameFinished();
    EXPECT_EQ(livesSeen, 2);
    EXPECT_EQ(store.GetInt("LIVES"), 3);
    EXPECT_EQ(store.GetString("CHECKPOINT"), "");
}

TEST(GameManager, ResetAndLogLines)
{
    Engine::Core::ScopedLogCapture log;
    CountingStore store;
    auto manager = Make(store);
    manager.SaveCheckpoint("Ch2_Move");
    // Saving the same checkpoint again is logged again, hence the count of 2.
    manager.SaveCheckpoint("Ch2_Move");
    EXPECT_EQ(log.Count("saving checkpoint Ch2_Move", Engine::Core::LogLevel::Info), 2u);
    manager.SetAudioDelay(6.0f);
    manager.SetAudioDelay(2.5f);
    EXPECT_TRUE(log.Contains("game over delay 6"));
    EXPECT_TRUE(log.Contains("game over delay 2.5"));
    EXPECT_FLOAT_EQ(manager.AudioDelay(), 2.5f);
    store.SetInt("LIVES", 1);
    manager.GameFinished();
    EXPECT_EQ(store.Saves, 0); // only the reset writes to disk
    // GameFinished has put the count back to 3, so it is lowered again to show that the next 3
    // comes from ResetStoredProgress.
    store.SetInt("LIVES", 1);
    manager.ResetStoredProgress();
    EXPECT_EQ(store.Saves, 1);
    EXPECT_EQ(store.GetInt("LIVES"), 3);
    EXPECT_EQ(store.GetString("CHECKPOINT"), "");
    bool restarted = false;
    manager.Restart().Subscribe([&] { restarted = true; });
    // Raises the restart without a life being lost first.
    manager.ResetPlaythrough();
    EXPECT_TRUE(restarted);
}

} // namespace
