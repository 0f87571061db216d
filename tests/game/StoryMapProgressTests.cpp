/*
 * Checks the lists of reached nodes and found endings that StoryMapProgress keeps in a settings
 * store as JSON arrays. A progress object reads both lists when it is built, adds to them through
 * RecordEntered and writes them back on that call, so the tests build a second object on the same
 * store to see what was really kept. The stores are a memory store, an SQLite file opened twice,
 * and a wrapper that can refuse writes. Damaged values are put in before the progress object is
 * built, because that is when they are read and reported.
 */
#include "engine/core/Log.h"
#include "engine/settings/MemorySettingsStore.h"
#include "engine/settings/SettingsStoreError.h"
#include "engine/settings/SqliteSettingsStore.h"
#include "game/GameManager.h"
#include "game/StoryMapProgress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Engine::Core::LogLevel;
using Engine::Settings::MemorySettingsStore;
using GameManagers::StoryMapProgress;
using Names = std::vector<std::string>;

// The tests read and damage the stored lists through the class's own keys, so they follow the
// class if the key text changes.
const std::string& Reached = StoryMapProgress::ReachedNodesKey;
const std::string& Endings = StoryMapProgress::FoundEndingsKey;

TEST(StoryMapProgress, EachNodeAndEndingIsAddedOnceInTheOrderFirstMet)
{
    MemorySettingsStore store;
    StoryMapProgress progress(store);
    struct Step
    {
        const char* Node;
        bool Ending;
        // What RecordEntered must return: true the first time a name is met, false on a repeat.
        bool Added;
    };
    // An ending goes into both lists: "Lose" becomes the third reached node and the first ending.
    // Its second entry changes neither list and returns false, as do the repeats of "Intro" and
    // "Q".
    const Step steps[] = {
        {"Intro", false, true}, {"Q", false, true},  {"Lose", true, true},  {"Intro", false, false},
        {"Q", false, false},    {"Win", true, true}, {"Lose", true, false}, {"Ch2_Move", false, true},
    };
    for (const Step& step : steps)
        EXPECT_EQ(progress.RecordEntered(step.Node, step.Ending), step.Added) << step.Node;
    EXPECT_EQ(progress.ReachedNodes(), (Names{"Intro", "Q", "Lose", "Win", "Ch2_Move"}));
    EXPECT_EQ(progress.FoundEndings(), (Names{"Lose", "Win"}));
    // The exact text is compared, so the stored form is fixed too: a JSON array without spaces, in
    // the order first met. It is already in the store while the progress object is still alive.
    EXPECT_EQ(store.GetString(Reached), R"(["Intro","Q","Lose","Win","Ch2_Move"])");
    EXPECT_EQ(store.GetString(Endings), R"(["Lose","Win"])");
    EXPECT_TRUE(progress.HasReached("Q"));
    // "Q" was entered as an ordinary node, so it counts as reached but not as an ending.
    EXPECT_FALSE(progress.HasFound("Q"));
    EXPECT_TRUE(progress.HasFound("Win"));
}

// A new playthrough, a lost last life, the end of the story and a new game (which deletes the
// checkpoint) all leave what the player has found.
TEST(StoryMapProgress, OutlivesPlaythroughsAndEveryResetOfProgress)
{
    // Each entry changes the stored game in a different way. The managers are temporaries over the
    // same store, so what they leave behind is just what they wrote.
    const std::pair<const char*, std::function<void(Engine::Settings::ISettingsStore&)>> resets[] = {
        {"game finished",
         [](auto& store) { GameManagers::GameManager(store, "CHECKPOINT", "", "LIVES", 3).GameFinished(); }},
        {"progress reset", [](auto& store)
         { GameManagers::GameManager(store, "CHECKPOINT", "", "LIVES", 3).ResetStoredProgress(); }},
        {"new game", [](auto& store) { store.DeleteKey("CHECKPOINT"); }},
    };
    for (const auto& [name, reset] : resets)
    {
        MemorySettingsStore store;
        // Each temporary is gone by the end of its line, so the second one can know "Intro" only
        // from the store.
        StoryMapProgress(store).RecordEntered("Intro", false);
        StoryMapProgress(store).RecordEntered("Lose", true);
        reset(store);
        // Built after the reset, so it shows what the store still holds and not a list remembered
        // from before.
        StoryMapProgress again(store);
        EXPECT_EQ(again.ReachedNodes(), (Names{"Intro", "Lose"})) << name;
        EXPECT_EQ(again.FoundEndings(), (Names{"Lose"})) << name;
    }
}

TEST(StoryMapProgress, KeptInTheSqliteStoreAcrossOpenings)
{
    // The process id keeps test processes that run at the same time from sharing one database
    // file.
    const auto path =
        std::filesystem::temp_directory_path() / ("storymap-" + std::to_string(::getpid()) + ".db");
    // A file left by an earlier run with the same process id would add its names to the lists.
    std::filesystem::remove(path);
    {
        // The inner block ends the store's life before the file is opened again. The progress
        // object is declared after the store and so is destroyed before it.
        Engine::Settings::SqliteSettingsStore store(path.string());
        StoryMapProgress progress(store);
        progress.RecordEntered("Ch1_Intro", false);
        progress.RecordEntered("Ch1_Wait", true);
    }
    {
        Engine::Settings::SqliteSettingsStore store(path.string());
        StoryMapProgress progress(store);
        // Added behind the two names loaded from the file, which shows that a new opening extends
        // the old list and does not replace it.
        progress.RecordEntered("Ch1_Q1", false);
        EXPECT_EQ(progress.ReachedNodes(), (Names{"Ch1_Intro", "Ch1_Wait", "Ch1_Q1"}));
        EXPECT_EQ(progress.FoundEndings(), (Names{"Ch1_Wait"}));
    }
    // SQLite can keep a write-ahead log and a shared-memory file beside the database. Removing a
    // name that does not exist is not an error, so it does not matter which of them are there.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
}

// What another program, an old build or a torn hand edit may have left under the keys.
TEST(StoryMapProgress, ABadStoredListIsLoggedAndStartsEmptyWithoutTouchingOtherKeys)
{
    struct BadCase
    {
        const char* Name;
        // Writes the bad value under whichever key it is handed, so one row serves both lists.
        std::function<void(MemorySettingsStore&, const std::string&)> Put;
        const char* Why;
    };
    // Two messages are told apart. A value that is not a JSON array at all, including one cut off
    // inside a name, is not a list; an array with a number or null in it is a list with a bad
    // entry. One such entry drops the whole list: ["Intro",3] does not keep "Intro".
    const BadCase cases[] = {
        {"integer", [](auto& s, auto& k) { s.SetInt(k, 7); }, "is not a list of node names"},
        {"empty text", [](auto& s, auto& k) { s.SetString(k, ""); }, "is not a list of node names"},
        {"not json", [](auto& s, auto& k) { s.SetString(k, "Intro,Q"); }, "is not a list of node names"},
        {"cut short", [](auto& s, auto& k) { s.SetString(k, R"(["Intro","Q)"); },
         "is not a list of node names"},
        {"object", [](auto& s, auto& k) { s.SetString(k, R"({"Intro":true})"); },
         "is not a list of node names"},
        {"a string", [](auto& s, auto& k) { s.SetString(k, R"("Intro")"); }, "is not a list of node names"},
        {"a number inside", [](auto& s, auto& k) { s.SetString(k, R"(["Intro",3])"); },
         "holds an entry that is not a node name"},
        {"null inside", [](auto& s, auto& k) { s.SetString(k, R"([null])"); },
         "holds an entry that is not a node name"},
    };
    for (const BadCase& c : cases)
        for (const std::string* bad : {&Reached, &Endings})
        {
            // The list that is not damaged gets a valid value, to show that one bad list does not
            // take the other with it.
            const std::string& good = bad == &Reached ? Endings : Reached;
            MemorySettingsStore store;
            store.SetString("CHECKPOINT", "Ch2_Move");
            store.SetInt("LIVES", 2);
            store.SetString(good, R"(["Ch1_Wait"])");
            c.Put(store, *bad);
            // The capture has to exist before the progress object, whose constructor logs the
            // error.
            Engine::Core::ScopedLogCapture log;
            StoryMapProgress progress(store);
            const std::string context = std::string(c.Name) + " under " + *bad;
            EXPECT_TRUE(log.Contains("story map: the stored " + *bad + " " + c.Why +
                                         "; the story map starts it empty",
                                     LogLevel::Error))
                << context;
            // Exactly one error: the good list and the other keys add none.
            EXPECT_EQ(log.Lines(LogLevel::Error).size(), 1u) << context;
            const Names& badList = bad == &Reached ? progress.ReachedNodes() : progress.FoundEndings();
            const Names& goodList = bad == &Reached ? progress.FoundEndings() : progress.ReachedNodes();
            EXPECT_TRUE(badList.empty()) << context;
            EXPECT_EQ(goodList, (Names{"Ch1_Wait"})) << context;
            EXPECT_EQ(store.GetString("CHECKPOINT"), "Ch2_Move") << context;
            EXPECT_EQ(store.GetInt("LIVES"), 2) << context;
            // The next node entered writes a good list over the bad one.
            progress.RecordEntered("Intro", false);
            // Drops the error already checked, so the next check sees just what the second reading
            // logs.
            log.Sink().Clear();
            StoryMapProgress reread(store);
            EXPECT_TRUE(log.Lines(LogLevel::Error).empty()) << context;
            // With the reached list bad, "Intro" starts it anew and Ch1_Wait stays an ending
            // without being copied back into the reached nodes. With the endings bad, "Intro"
            // joins Ch1_Wait as reached and the endings stay empty. "Intro" is no ending, yet the
            // bad endings value no longer causes an error, so recording any node repairs both
            // keys.
            const Names reached = bad == &Reached ? Names{"Intro"} : Names{"Ch1_Wait", "Intro"};
            const Names endings = bad == &Reached ? Names{"Ch1_Wait"} : Names{};
            EXPECT_EQ(reread.ReachedNodes(), reached) << context;
            EXPECT_EQ(reread.FoundEndings(), endings) << context;
        }
}

TEST(StoryMapProgress, NamesStoredTwiceAreReadOnceAndNamesTheStoryLostAreKept)
{
    MemorySettingsStore store;
    // "Intro" keeps its first place and its repeat is dropped. "Gone" stays, since the progress
    // object is given a store and no story to compare names with.
    store.SetString(Reached, R"(["Intro","Gone","Intro","Q"])");
    StoryMapProgress progress(store);
    EXPECT_EQ(progress.ReachedNodes(), (Names{"Intro", "Gone", "Q"}));
    // The next write stores the list as it was read, so the repeat disappears from the store as
    // well.
    progress.RecordEntered("Win", true);
    EXPECT_EQ(store.GetString(Reached), R"(["Intro","Gone","Q","Win"])");
}

// A store that refuses writes while Full is set, as a full disk does.
class RefusingStore final : public Engine::Settings::ISettingsStore
{
public:
    std::string GetString(const std::string& key) const override { return _inner.GetString(key); }
    std::int32_t GetInt(const std::string& key) const override { return _inner.GetInt(key); }
    void SetString(const std::string& key, const std::string& value) override
    {
        // Refusing comes before the inner write, so a refused call leaves the old value in place.
        Refuse();
        _inner.SetString(key, value);
    }
    void SetInt(const std::string& key, std::int32_t value) override
    {
        Refuse();
        _inner.SetInt(key, value);
    }
    bool HasKey(const std::string& key) const override { return _inner.HasKey(key); }
    void DeleteKey(const std::string& key) override { _inner.DeleteKey(key); }
    void Save() override {}
    bool Full = false;

private:
    void Refuse() const
    {
        // The file name and reason given here must reappear in the logged line that the test below
        // compares.
        if (Full)
            throw Engine::Settings::SettingsStoreError(Engine::Settings::SettingsStoreErrorKind::Failed,
                                                       "settings.db", "database or disk is full");
    }
    MemorySettingsStore _inner;
};

TEST(StoryMapProgress, ARefusedWriteIsLoggedAndItsNamesGoWithTheNextWrite)
{
    RefusingStore store;
    StoryMapProgress progress(store);
    // Stored while writes still work, so the store holds "Intro" when the refusals begin.
    progress.RecordEntered("Intro", false);
    store.Full = true;
    Engine::Core::ScopedLogCapture log;
    // The failed write is caught and logged, so a full disk does not stop the caller. "Lose" stays
    // in the object's own lists but not in the store.
    EXPECT_NO_THROW(progress.RecordEntered("Lose", true));
    EXPECT_TRUE(log.Contains(
        "story map: cannot store what was reached: settings store settings.db: database or disk is full",
        LogLevel::Error));
    store.Full = false;
    // The whole lists are written, not just the new name: the store goes from "Intro" to "Intro",
    // "Lose", "Q". The endings go along too, although "Q" is not one, so "Lose" is found there as
    // well.
    progress.RecordEntered("Q", false);
    StoryMapProgress reread(store);
    EXPECT_EQ(reread.ReachedNodes(), (Names{"Intro", "Lose", "Q"}));
    EXPECT_EQ(reread.FoundEndings(), (Names{"Lose"}));
}

} // namespace
