#pragma once
// Keeps the checkpoint and the lives in the stored settings and turns a lost life into a
// retry from the checkpoint or a restart from the beginning.
#include "engine/settings/ISettingsStore.h"
#include "game/IGameManager.h"

namespace GameManagers
{

class GameManager : public IGameManager
{
public:
    inline static const std::string CheckpointKey = "CHECKPOINT";
    inline static const std::string LivesKey = "LIVES";
    static constexpr std::int32_t StartingLives = 3;

    // A store holding both keys keeps its playthrough; otherwise both are written afresh.
    // The store must outlive the manager. "chekpointKey" is spelled as the game's contract
    // names it, on purpose.
    GameManager(Engine::Settings::ISettingsStore& store, std::string chekpointKey,
                std::string initialCheckpointName, std::string lifePoints, std::int32_t lives);

    Engine::Core::Event<>& Restart() override { return _restart; }
    Engine::Core::Event<const std::string&>& Retry() override { return _retry; }
    Engine::Core::Event<std::int32_t>& UpdateLifePoints() override { return _updateLifePoints; }
    // The story has been finished (the final ending was left).
    Engine::Core::Event<>& Finished() { return _finished; }

    float AudioDelay() const override { return _audioDelay; }
    std::string GetLatestCheckpoint() const override;
    void SaveCheckpoint(const std::string& nodeName) override;
    std::int32_t GetCurrentLifePoints() const override;
    void DecreaseLifePoints() override;
    void ResetPlaythrough() override;
    bool CanRetry() const override { return _canRetry; }
    void GameFinished() override;
    void SetAudioDelay(float delay) override;

    // 3 lives and checkpoint "", written to disk.
    void ResetStoredProgress();
    // The stored lives are spent (0 or less): the last life was lost and the process ended
    // before the game-over screen reset the progress. Such a playthrough starts anew.
    bool StoredGameIsLost() const;

    const std::string& CheckpointKeyName() const { return _checkpointKey; }
    const std::string& LifePointsKeyName() const { return _lifePoints; }

private:
    Engine::Settings::ISettingsStore& _store;
    std::string _checkpointKey;
    std::string _lifePoints;
    bool _isInitialized = false;
    bool _canRetry = false;
    Engine::Core::Event<> _restart;
    Engine::Core::Event<const std::string&> _retry;
    Engine::Core::Event<std::int32_t> _updateLifePoints;
    Engine::Core::Event<> _finished;
    float _audioDelay = 0.0f;
};

} // namespace GameManagers
