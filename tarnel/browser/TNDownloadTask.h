#pragma once

#include "tarnel/browser/TNFootageData.h"

#include "core/signals/ZKObserver.h"
#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTaskHandle.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarnel {

// A name a server gave (a "Location" file name, an archive entry, a download name) as one file
// name component, or nothing when it must not reach the disk: the text after its last "/" or
// "\\"; refused when that is "", "." or ".."; control characters become "_"; cut at maxLength
// bytes, never inside a character.
std::optional<juce::String> toCheckedFileNameComponent(const juce::String& text, int maxLength = 200);

// The child of folder named by a checked component, when it lies directly inside the folder.
std::optional<juce::File> getCheckedChild(const juce::File& folder, const juce::String& serverName);

// Fetches every file of one footage record from the shop into the download folder, extracts
// each archive into the record's folder there on the worker threads, deletes the archives it
// wrote, and reports progress, state and texts as observable values.
class DownloadTask
{
public:
    enum State : int32_t
    {
        Pending = 0,
        Downloading = 1,
        Unzipping = 2,
        Done = 3,
        NotAuthorised = 4,
        NoSpaceLeft = 5,
        ConnectionLost = 6,
        Error = 7,
    };

    enum class FileState : int32_t
    {
        Done = 0,
        Unzipping = 1,
        Pending = 2,
    };

    struct FileStatus
    {
        FileState state = FileState::Pending;
        float progress = 0.0f;
    };

    // One archive entry's extraction (or several entries that extract to one name, in turn,
    // sharing the handle).
    struct ArchiveJob
    {
        std::shared_ptr<zk::TaskHandle> handle;
        std::atomic<float> progress{ 0.0f };
        std::atomic<int64_t> size{ 0 };
        // Set once the job has ended either way; a failed job keeps its progress.
        std::atomic<bool> finished{ false };
        std::atomic<int32_t> failure{ Pending }; // Pending: none; NoSpaceLeft or Error
    };

    using Clock = std::chrono::steady_clock;

    // What the task waits with and measures against: real by default, replaced by tests.
    struct Environment
    {
        // The plain waits (the retry countdown's seconds); empty: a wait that a stop ends early.
        // Waits for a condition never go through it.
        std::function<void(std::chrono::milliseconds)> sleep;
        std::function<Clock::time_point()> now;
        // Free bytes on the volume of a file or folder.
        std::function<int64_t(const juce::File&)> freeBytes;
        std::chrono::milliseconds reportInterval{ 200 };
        std::chrono::milliseconds connectTimeout{ 10000 };
        // A download that gets no byte for so long has stalled.
        std::chrono::milliseconds stallTimeout{ 20000 };
        std::string extraCertificates;
    };

    explicit DownloadTask(FootageData record);
    DownloadTask(FootageData record, Environment environment);
    ~DownloadTask();

    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    void run();
    void stop();
    bool isStopped() const;

    float getProgress() const;
    FileStatus getFileStatus(const juce::String& nameWithoutExtension);
    FootageData getFootageData() const;
    // The state as last set, safe to read from any thread.
    State getState() const;

    zk::Subject<float> progress{ 0.0f };
    zk::Subject<State> state{ Pending };
    zk::Subject<juce::String> transferText{ juce::String() };
    zk::Subject<juce::String> statusText{ juce::String() };
    zk::Signal<juce::String, FileStatus> fileStatus{ zk::TTM_IMMEDIATE };

private:
    friend struct DownloadTaskTestAccess;
    struct Archive;
    enum class Outcome
    {
        Complete,
        Failed,   // the state says why
        Stalled,  // retried
        Stopped,
    };

    void body();
    void setState(State newState);
    void setProgress(float value);
    Outcome transfer(const std::string& url, const std::vector<std::string>& headers, const juce::File& folder,
                     const juce::String& name, const juce::String& statusLine, juce::File& written, bool& writtenHere);
    void retryCountdown();
    void unzip(const juce::File& archive, bool writtenHere);
    bool extractEntry(Archive& archive, int index, bool mayKeepExisting, ArchiveJob& job);
    void deleteArchives();
    int64_t getFreeSpace(const juce::File& file) const;
    // Sleeps so long, or until the stop or done says so.
    void wait(std::chrono::milliseconds duration, const std::function<bool()>& done = {});
    void wake();
    bool allJobsFinished() const;
    Clock::time_point now() const;
    void storeFileStatus(juce::String name, FileStatus status);

    const FootageData footage;
    Environment environment;
    std::atomic<int32_t> fileCount{ 0 };
    std::atomic<int32_t> fileIndex{ 0 };
    std::atomic<bool> stopped{ false };
    std::atomic<int32_t> currentState{ Pending };
    std::atomic<float> currentProgress{ 0.0f };

    mutable std::mutex lock;
    std::map<juce::String, FileStatus> fileStatuses;
    std::vector<std::shared_ptr<ArchiveJob>> archiveJobs;
    // Archives this task wrote, which it deletes once every entry of them is out; archives
    // whose extraction failed are kept.
    std::vector<std::pair<juce::File, std::vector<std::shared_ptr<ArchiveJob>>>> archives;

    std::mutex runLock;
    std::unique_ptr<zk::TaskHandle> runHandle;

    std::mutex sleepLock;
    std::condition_variable sleepWake;

    zk::Observer<DownloadTask> observer{ this };
};

} // namespace tarnel
