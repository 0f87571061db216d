/*
 * Keeps a checkpoint name and a life count under two keys chosen by the caller, and turns calls
 * into events. DecreaseLifePoints writes the new count, then raises Retry with the checkpoint, or
 * Restart when no life is left. Lives and checkpoint are read from the store on demand rather than
 * cached here, so the store is the one source for both; the retry flag and the audio delay live in
 * memory.
 */
#include "game/GameManager.h"

#include "engine/core/Log.h"

#include <charconv>

namespace GameManagers
{

namespace
{
// The shortest text that reads back as the same float ("6", "2.5").
std::string FloatText(float value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}
} // namespace

GameManager::GameManager(Engine::Settings::ISettingsStore& store, std::string chekpointKey,
                         std::string initialCheckpointName, std::string lifePoints, std::int32_t lives)
    : _store(store), _checkpointKey(std::move(chekpointKey)), _lifePoints(std::move(lifePoints))
{
    if (!(_store.HasKey(_checkpointKey) && _store.HasKey(_lifePoints)))
        _store.WriteTogether(
            [&]
            {
                _store.SetString(_checkpointKey, initialCheckpointName);
                _store.SetInt(_lifePoints, lives);
            });
    _isInitialized = true;
}

std::string GameManager::GetLatestCheckpoint() const
{
    return _isInitialized ? _store.GetString(_checkpointKey) : std::string();
}

void GameManager::SaveCheckpoint(const std::string& nodeName)
{
    if (!_isInitialized)
        return;
    _store.SetString(_checkpointKey, nodeName);
    Engine::Core::Log::Info("saving checkpoint " + nodeName);
}

std::int32_t GameManager::GetCurrentLifePoints() const
{
    return _store.GetInt(_lifePoints);
}

// The count is stored and _canRetry set before an event goes out, so a listener that asks for
// either reads the new value. From 3 lives, 2 are stored and Retry is raised; from 1, 0 is stored
// and Restart is raised.
void GameManager::DecreaseLifePoints()
{
    const std::int32_t lives = _store.GetInt(_lifePoints);
    // A count already at 0 or below is a lost game, not a debt: 0 is stored, never less (and
    // never wraps round into a retry).
    const std::int32_t left = lives <= 0 ? 0 : lives - 1;
    _store.SetInt(_lifePoints, left);
    if (left <= 0)
    {
        _canRetry = false;
        _restart.Raise();
        return;
    }
    _canRetry = true;
    _retry.Raise(_store.GetString(_checkpointKey));
}

void GameManager::ResetPlaythrough()
{
    _restart.Raise();
}

void GameManager::GameFinished()
{
    // Listeners run before the reset below, so they can still read the lives and checkpoint the
    // story ended with.
    _finished.Raise();
    _store.WriteTogether(
        [&]
        {
            _store.SetInt(_lifePoints, StartingLives);
            _store.SetString(_checkpointKey, "");
        });
}

void GameManager::SetAudioDelay(float delay)
{
    Engine::Core::Log::Info("game over delay " + FloatText(delay));
    _audioDelay = delay;
}

void GameManager::ResetStoredProgress()
{
    _store.WriteTogether(
        [&]
        {
            _store.SetInt(_lifePoints, StartingLives);
            _store.SetString(_checkpointKey, "");
        });
    _store.Save();
}

bool GameManager::StoredGameIsLost() const
{
    return _store.GetInt(_lifePoints) <= 0;
}

} // namespace GameManagers
