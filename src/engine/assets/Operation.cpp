/*
 * Ends asset operations and tells the callbacks waiting on them. An operation leaves Running
 * through Finish, which stores the status and error first, then lets the subclass react in
 * OnFinished, then raises the completion event. For a load, the loaded callbacks therefore run
 * before the completed ones, and its result has to be set before Finish.
 */
#include "engine/assets/Operation.h"

#include "engine/assets/DownloadClient.h"
#include "engine/core/Errors.h"

namespace Engine::Assets
{

std::string_view OperationStatusName(OperationStatus status)
{
    switch (status)
    {
    case OperationStatus::Running:
        return "running";
    case OperationStatus::Succeeded:
        return "succeeded";
    case OperationStatus::Failed:
        return "failed";
    case OperationStatus::Cancelled:
        return "cancelled";
    }
    return "running";
}

void Operation::OnCompleted(std::function<void(Operation&)> fn)
{
    if (!fn)
        throw Core::ArgumentNullException("fn");
    if (IsDone())
    {
        fn(*this);
        return;
    }
    _completed.Subscribe(std::move(fn));
}

void Operation::Finish(OperationStatus status, std::string error)
{
    // A second finish is ignored, so the first outcome stands: a cancel arriving after success
    // changes nothing.
    if (IsDone())
        return;
    _status = status;
    _error = std::move(error);
    OnFinished();
    _completed.Raise(*this);
    _completed.Clear();
}

void LoadOperation::OnLoaded(std::function<void(const Asset&)> fn)
{
    if (!fn)
        throw Core::ArgumentNullException("fn");
    if (Succeeded())
    {
        fn(_result);
        return;
    }
    // After a failure or cancel the callback is dropped, since the loaded event will not be raised
    // any more.
    if (!IsDone())
        _loaded.Subscribe(std::move(fn));
}

void LoadOperation::OnFinished()
{
    if (Succeeded())
        _loaded.Raise(_result);
    _loaded.Clear();
}

DownloadOperation::DownloadOperation(std::string label, std::shared_ptr<DownloadShared> shared)
    : _label(std::move(label)), _shared(std::move(shared))
{
}

DownloadStatus DownloadOperation::GetDownloadStatus() const
{
    DownloadStatus status;
    if (_shared)
    {
        status.DownloadedBytes = _shared->DoneBytes.load();
        status.TotalBytes = _shared->TotalBytes.load();
    }
    status.IsDone = IsDone();
    // A success reports the full total, so Percent gives 1 even if the byte counter stopped short.
    if (status.IsDone && Succeeded())
        status.DownloadedBytes = status.TotalBytes;
    return status;
}

int DownloadOperation::ResumedFiles() const
{
    return _shared ? _shared->Resumed.load() : 0;
}
int DownloadOperation::RestartedFiles() const
{
    return _shared ? _shared->Restarted.load() : 0;
}

} // namespace Engine::Assets
