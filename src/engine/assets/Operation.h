#pragma once
// Asynchronous operations of the asset system. Main thread only: worker threads hand their
// results to the main thread (World::Post) and the operation ends there. A callback added
// after the end runs at once, so a caller never misses a completion.
#include "engine/core/Event.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

namespace Engine::Assets
{

enum class OperationStatus
{
    Running,
    Succeeded,
    Failed,
    Cancelled,
};

std::string_view OperationStatusName(OperationStatus status);

class Operation
{
public:
    virtual ~Operation() = default;

    OperationStatus Status() const { return _status; }
    bool IsDone() const { return _status != OperationStatus::Running; }
    bool Succeeded() const { return _status == OperationStatus::Succeeded; }
    const std::string& Error() const { return _error; }

    // Runs once when the operation ends, whatever its status; at once when it has ended.
    void OnCompleted(std::function<void(Operation&)> fn);

    // Raised when the operation is given back (AssetSystem::ReleaseOperation) and forgotten.
    Core::Event<> Destroyed;

    // The system's side; callers do not finish operations.
    void Finish(OperationStatus status, std::string error = {});

protected:
    virtual void OnFinished() {}

private:
    OperationStatus _status = OperationStatus::Running;
    std::string _error;
    Core::Event<Operation&> _completed;
};

// A loaded asset as the loader hands it out: the decoded object behind a content
// reference, shared with the asset system's record. As<T>() is empty for another type.
class Asset
{
public:
    Asset() = default;
    Asset(std::string reference, std::shared_ptr<void> object, std::type_index type)
        : _reference(std::move(reference)), _object(std::move(object)), _type(type)
    {
    }

    const std::string& Reference() const { return _reference; }
    explicit operator bool() const { return _object != nullptr; }
    template <class T> std::shared_ptr<T> As() const
    {
        if (!_object || _type != std::type_index(typeid(T)))
            return nullptr;
        return std::static_pointer_cast<T>(_object);
    }
    std::type_index Type() const { return _type; }

private:
    std::string _reference;
    std::shared_ptr<void> _object;
    std::type_index _type = std::type_index(typeid(void));
};

class LoadOperation : public Operation
{
public:
    explicit LoadOperation(std::string key) : _key(std::move(key)) {}
    const std::string& Key() const { return _key; }
    const Asset& Result() const { return _result; }

    // Runs only when the load succeeds, at once when it already has. A failed load never
    // calls it: its error is written to the log and kept in Error().
    void OnLoaded(std::function<void(const Asset&)> fn);

    void SetResult(Asset asset) { _result = std::move(asset); }

private:
    void OnFinished() override;

    std::string _key;
    Asset _result;
    Core::Event<const Asset&> _loaded;
};

class SizeOperation : public Operation
{
public:
    std::uint64_t Bytes() const { return _bytes; }
    void SetBytes(std::uint64_t bytes) { _bytes = bytes; }

private:
    std::uint64_t _bytes = 0;
};

struct DownloadStatus
{
    std::uint64_t DownloadedBytes = 0;
    std::uint64_t TotalBytes = 0;
    bool IsDone = false;
    // 0..1; 1 when there was nothing to download.
    float Percent() const
    {
        return TotalBytes == 0 ? (IsDone ? 1.0f : 0.0f)
                               : static_cast<float>(static_cast<double>(DownloadedBytes) /
                                                    static_cast<double>(TotalBytes));
    }
};

struct DownloadShared;

class DownloadOperation : public Operation
{
public:
    DownloadOperation(std::string label, std::shared_ptr<DownloadShared> shared);
    const std::string& Label() const { return _label; }
    // Safe to read every frame: the counters move on the network thread.
    DownloadStatus GetDownloadStatus() const;
    // How many files resumed from a partial download, and restarted from zero.
    int ResumedFiles() const;
    int RestartedFiles() const;
    const std::shared_ptr<DownloadShared>& Shared() const { return _shared; }

private:
    std::string _label;
    std::shared_ptr<DownloadShared> _shared;
};

} // namespace Engine::Assets
