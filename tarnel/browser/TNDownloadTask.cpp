#include "tarnel/browser/TNDownloadTask.h"

#include "qn/app/QNWellFormedText.h"

#include "tarnel/browser/TNFootageWebApi.h"
#include "qn/update/QNHttpTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>

namespace tarnel {

namespace {

// A descriptor closed with its owner.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) : fd(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    void reset(int descriptor = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = descriptor;
    }
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

std::string utf8(const juce::String& text)
{
    return text.toStdString();
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A new file in the folder, never through a link and never over anything there.
int createExclusively(int folder, const std::string& name)
{
    int fd;
    do
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool isRegularFileOfSize(int folder, const std::string& name, int64_t size)
{
    struct stat info;
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           static_cast<int64_t>(info.st_size) == size;
}

// Renames within the folder only when nothing has the new name; EEXIST when something has.
bool renameNoReplace(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails as well when the name is taken.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return false;
    ::unlinkat(folder, from.c_str(), 0);
    return true;
}

// "name (2).ext", "name (3).ext", ...: a name beside one that is taken.
std::string numberedName(const juce::String& name, int number)
{
    const juce::File file = juce::File("/" + name);
    const juce::String stem = file.getFileNameWithoutExtension();
    return utf8(stem + " (" + juce::String(number) + ")" + file.getFileExtension());
}

juce::String nameWithoutExtension(const juce::String& name)
{
    return juce::File("/" + name).getFileNameWithoutExtension();
}

} // namespace

std::optional<juce::String> toCheckedFileNameComponent(const juce::String& text, int maxLength)
{
    // Character by character as JUCE decodes the text, which need not be valid UTF-8: a byte it
    // reads as a control character is replaced here, not let through to be re-encoded as one
    // when the name joins a path.
    std::vector<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back(p.getAndAdvance());
    const auto separator = std::find_if(chars.rbegin(), chars.rend(), [](juce::juce_wchar c) { return c == '/' || c == '\\'; });
    chars.erase(chars.begin(), separator.base());
    const size_t limit = static_cast<size_t>(std::max(maxLength, 1));
    std::string safe;
    for (juce::juce_wchar c : chars)
    {
        const auto u = static_cast<uint32_t>(c);
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0xd800 && u <= 0xdfff) || u > 0x10ffff)
            c = '_';
        char bytes[8] = {};
        const size_t n = juce::CharPointer_UTF8::getBytesRequiredFor(c);
        juce::CharPointer_UTF8(bytes).write(c);
        // Cut at the length in bytes, between characters.
        if (safe.size() + n > limit)
            break;
        safe.append(bytes, n);
    }
    if (safe.empty() || safe == "." || safe == "..")
        return std::nullopt;
    return juce::String::fromUTF8(safe.data(), static_cast<int>(safe.size()));
}

std::optional<juce::File> getCheckedChild(const juce::File& folder, const juce::String& serverName)
{
    const auto name = toCheckedFileNameComponent(serverName);
    if (!name)
        return std::nullopt;
    // Not getChildFile: it reads a leading "~" as the home folder.
    const juce::File child(folder.getFullPathName() + "/" + *name);
    if (child.getParentDirectory() != folder || child.getFileName() != *name)
        return std::nullopt;
    return child;
}

// One downloaded archive being extracted: its file, and the extraction folder opened once
// without following a link, which every entry of it is written through.
struct DownloadTask::Archive
{
    juce::File file;
    juce::File destination;
    Descriptor folder;
};

DownloadTask::DownloadTask(FootageData record) : DownloadTask(std::move(record), Environment()) {}

DownloadTask::DownloadTask(FootageData record, Environment env) : footage(std::move(record)), environment(std::move(env))
{
    if (!environment.freeBytes)
        environment.freeBytes = [](const juce::File& file) { return file.getBytesFreeOnVolume(); };
    observer.when(fileStatus).callMember(&DownloadTask::storeFileStatus).onThread(zk::TTM_IMMEDIATE);
    // Its requests run on worker threads.
    qn::HttpTransfer::initialise();
}

DownloadTask::~DownloadTask()
{
    stop();
}

void DownloadTask::run()
{
    std::lock_guard<std::mutex> guard(runLock);
    if (runHandle)
        return;
    runHandle = std::make_unique<zk::TaskHandle>();
    runHandle->start(zk::TTM_THREADED, zk::TaskPriority(0), [this] { body(); }, true);
}

void DownloadTask::stop()
{
    {
        std::lock_guard<std::mutex> guard(sleepLock);
        stopped.store(true, std::memory_order_release);
    }
    sleepWake.notify_all();
    {
        std::lock_guard<std::mutex> guard(runLock);
        if (runHandle)
            runHandle->stop(false);
    }
    // The body has ended: no job is added any more.
    std::vector<std::shared_ptr<zk::TaskHandle>> handles;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& job : archiveJobs)
            if (job->handle && std::find(handles.begin(), handles.end(), job->handle) == handles.end())
                handles.push_back(job->handle);
    }
    for (const auto& handle : handles)
        handle->stop(false);
}

bool DownloadTask::isStopped() const
{
    return stopped.load(std::memory_order_acquire);
}

float DownloadTask::getProgress() const
{
    const int32_t count = fileCount.load();
    if (count <= 0)
        return 0.0f;
    return (static_cast<float>(fileIndex.load()) + currentProgress.load()) / static_cast<float>(count);
}

DownloadTask::FileStatus DownloadTask::getFileStatus(const juce::String& nameWithoutExtension)
{
    std::lock_guard<std::mutex> guard(lock);
    return fileStatuses[nameWithoutExtension];
}

FootageData DownloadTask::getFootageData() const
{
    return footage;
}

DownloadTask::State DownloadTask::getState() const
{
    return static_cast<State>(currentState.load(std::memory_order_acquire));
}

void DownloadTask::storeFileStatus(juce::String name, FileStatus status)
{
    std::lock_guard<std::mutex> guard(lock);
    fileStatuses[name] = status;
}

void DownloadTask::setState(State newState)
{
    currentState.store(newState, std::memory_order_release);
    state = newState;
}

void DownloadTask::setProgress(float value)
{
    currentProgress.store(value);
    progress = value;
}

DownloadTask::Clock::time_point DownloadTask::now() const
{
    return environment.now ? environment.now() : Clock::now();
}

void DownloadTask::wait(std::chrono::milliseconds duration, const std::function<bool()>& done)
{
    // A replaced clock's wait stands in for the plain waits only: a wait for a condition is always
    // the one that the condition's change (and a stop) ends.
    if (environment.sleep && !done)
    {
        environment.sleep(duration);
        return;
    }
    std::unique_lock<std::mutex> guard(sleepLock);
    sleepWake.wait_for(guard, duration, [&] { return isStopped() || (done && done()); });
}

void DownloadTask::wake()
{
    {
        std::lock_guard<std::mutex> guard(sleepLock);
    }
    sleepWake.notify_all();
}

bool DownloadTask::allJobsFinished() const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::all_of(archiveJobs.begin(), archiveJobs.end(),
                       [](const std::shared_ptr<ArchiveJob>& job) { return job->finished.load(); });
}

int64_t DownloadTask::getFreeSpace(const juce::File& file) const
{
    // Entries still to be written have their space promised; what is written is no longer free
    // on the volume, so it is not taken off twice.
    int64_t reserved = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& job : archiveJobs)
            if (!job->finished.load())
                reserved += job->size.load();
    }
    return environment.freeBytes(file) - reserved;
}

void DownloadTask::retryCountdown()
{
    for (int seconds = 10; seconds >= 1 && !isStopped(); --seconds)
    {
        statusText = "Retry in " + juce::String(seconds) + " sec...";
        wait(std::chrono::seconds(1));
    }
}

void DownloadTask::body()
{
    setState(Pending);
    const std::vector<std::string> headers{ "Cookie: PHPSESSID=" + utf8(footage.sessionId) };
    const FootageData::Encoding encoding = footage.getSelectedEncoding();
    const FootageData::FileOption option = footage.getSelectedFileOption();
    const int count = encoding.fileIds.size();
    fileCount.store(count);
    const juce::File folder = footage.getDownloadFolder();

    for (int i = 0; i < count && !isStopped(); ++i)
    {
        fileIndex.store(i);
        const std::string url = getFootageEndpoints().shopBase + "?ffo_id=" + std::to_string(option.id) +
                                "&ffi_id=" + std::to_string(encoding.fileIds[i]);

        // The shop's first answer names the file; without a "Location" it refused the session.
        qn::HttpTransfer::Request first;
        first.url = url;
        first.headers = headers;
        first.maxBytes = 64 * 1024;
        first.maxRedirects = 0;
        first.requireSuccess = false;
        first.keepHeaders = true;
        first.connectTimeout = environment.connectTimeout;
        first.stallTimeout = environment.stallTimeout;
        first.extraCertificates = environment.extraCertificates;
        const qn::HttpTransfer::Response answer = qn::HttpTransfer::perform(first, &stopped);
        if (isStopped())
            return;
        // No answer at all (refused, unresolved, timed out) is a failure of the network, not a
        // refused session.
        if (answer.status == 0)
        {
            setState(Error);
            return;
        }
        const auto location = answer.headers.find("Location");
        if (location == answer.headers.end())
        {
            setState(NotAuthorised);
            return;
        }
        // The query first (it may hold a "/"); the checked name keeps the last path component.
        const juce::String value = qn::textFromUtf8(location->second);
        const auto name = toCheckedFileNameComponent(value.upToFirstOccurrenceOf("?", false, false));
        if (!name)
        {
            setState(Error);
            return;
        }
        juce::String statusLine = "Downloading " + *name + "...";
        if (count > 1)
            statusLine << " (" << (i + 1) << " / " << count << ")";

        Outcome outcome = Outcome::Failed;
        juce::File written;
        bool writtenHere = false;
        for (bool again = false;; again = true)
        {
            if (again)
            {
                retryCountdown();
                if (isStopped())
                    return;
            }
            outcome = transfer(url, headers, folder, *name, statusLine, written, writtenHere);
            if (outcome != Outcome::Stalled || isStopped())
                break;
        }
        if (outcome != Outcome::Complete || isStopped())
            return;
        unzip(written, writtenHere);
    }
    if (isStopped())
        return;

    transferText = juce::String();
    // Every archive job ends, failed or not: a failed one counts as finished.
    for (;;)
    {
        float sum = 0.0f;
        bool allFinished = true;
        size_t jobs = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            jobs = archiveJobs.size();
            for (const auto& job : archiveJobs)
            {
                const bool finished = job->finished.load();
                allFinished = allFinished && finished;
                sum += finished ? 1.0f : job->progress.load();
            }
        }
        setProgress(jobs == 0 ? 1.0f : sum / static_cast<float>(jobs));
        if (allFinished || isStopped())
            break;
        // The last job to end wakes the wait: the task ends with its extraction.
        wait(environment.reportInterval, [this] { return allJobsFinished(); });
    }
    if (isStopped())
        return;

    State failure = Done;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& job : archiveJobs)
        {
            const auto jobFailure = static_cast<State>(job->failure.load());
            if (jobFailure == NoSpaceLeft)
                failure = NoSpaceLeft;
            else if (jobFailure == Error && failure == Done)
                failure = Error;
        }
    }
    deleteArchives();
    if (failure != Done)
    {
        setState(failure);
        return;
    }
    statusText = "Done";
    setState(Done);
}

DownloadTask::Outcome DownloadTask::transfer(const std::string& url, const std::vector<std::string>& headers,
                                             const juce::File& folder, const juce::String& name,
                                             const juce::String& statusLine, juce::File& written, bool& writtenHere)
{
    // The download folder is the user's choice and may itself be a link; nothing inside it is
    // followed.
    Descriptor folderFd(::open(utf8(folder.getFullPathName()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid())
    {
        setState(Error);
        return Outcome::Failed;
    }
    const std::string target = utf8(name);

    qn::HttpTransfer::Request request;
    request.url = url;
    request.headers = headers;
    request.maxBytes = static_cast<size_t>(std::numeric_limits<int64_t>::max());
    request.maxRedirects = 5;
    request.connectTimeout = environment.connectTimeout;
    request.stallTimeout = environment.stallTimeout;
    request.extraCertificates = environment.extraCertificates;

    Descriptor part;
    std::string partName;
    int64_t total = 0;
    int64_t position = 0;
    int64_t reportedPosition = 0;
    Clock::time_point lastReport;
    bool complete = false; // found on disk before
    bool failed = false;

    qn::HttpTransfer::Receiver receiver;
    receiver.started = [&](long, long long length) {
        statusText = statusLine;
        setState(Downloading);
        // Without a length no end can be told from a cut.
        if (length <= 0)
        {
            failed = true;
            setState(Error);
            return false;
        }
        total = length;
        if (isRegularFileOfSize(folderFd.get(), target, total))
        {
            complete = true;
            return false;
        }
        if (getFreeSpace(folder) < total)
        {
            failed = true;
            setState(NoSpaceLeft);
            return false;
        }
        for (int n = 0; n < 100 && !part.valid(); ++n)
        {
            partName = target + (n == 0 ? std::string() : "." + std::to_string(n)) + ".part";
            part.reset(createExclusively(folderFd.get(), partName));
            if (!part.valid() && errno != EEXIST)
                break;
        }
        if (!part.valid())
        {
            failed = true;
            setState(Error);
            return false;
        }
        setProgress(0.0f);
        lastReport = now();
        return true;
    };
    receiver.received = [&](const char* data, size_t size) {
        if (isStopped())
            return false;
        if (static_cast<int64_t>(size) > total - position || !writeAll(part.get(), data, size))
        {
            failed = true;
            setState(errno == ENOSPC ? NoSpaceLeft : Error);
            return false;
        }
        position += static_cast<int64_t>(size);
        const Clock::time_point time = now();
        const auto elapsed = std::chrono::duration<double>(time - lastReport).count();
        if (position == total || time - lastReport > environment.reportInterval)
        {
            setProgress(static_cast<float>(static_cast<double>(position) / static_cast<double>(total)));
            const double rate = elapsed > 0.0 ? static_cast<double>(position - reportedPosition) / elapsed : 0.0;
            const double remaining = rate > 0.0 ? static_cast<double>(total - position) / rate : 0.0;
            transferText = juce::File::descriptionOfSizeInBytes(position) + " / " +
                           juce::File::descriptionOfSizeInBytes(total) + " - " +
                           juce::File::descriptionOfSizeInBytes(static_cast<int64_t>(rate)) + "/s - " +
                           juce::RelativeTime::seconds(remaining).getDescription("0");
            lastReport = time;
            reportedPosition = position;
        }
        return true;
    };

    const qn::HttpTransfer::Response response = qn::HttpTransfer::perform(request, receiver, &stopped);
    const bool whole = response.ok && total > 0 && position == total;
    if (complete)
    {
        written = juce::File(folder.getFullPathName() + "/" + name);
        writtenHere = false;
        return Outcome::Complete;
    }
    if (!whole && part.valid())
        ::unlinkat(folderFd.get(), partName.c_str(), 0);
    part.reset();
    if (failed)
        return Outcome::Failed;
    if (isStopped())
        return Outcome::Stopped;
    if (!response.started)
    {
        // No stream: only a retry that follows a lost connection tries again.
        // No answer at all after a lost connection; an answer of an HTTP status that is not a
        // success never becomes good by retrying.
        if (response.status == 0 && getState() == ConnectionLost)
            return Outcome::Stalled;
        setState(Error);
        return Outcome::Failed;
    }
    if (!whole)
    {
        setProgress(-1.0f);
        setState(ConnectionLost);
        return Outcome::Stalled;
    }
    // Complete: under its own name, or beside a file of that name that is not this task's.
    std::string finalName = target;
    bool renamed = renameNoReplace(folderFd.get(), partName, finalName);
    for (int n = 2; !renamed && errno == EEXIST && n < 1000; ++n)
    {
        finalName = numberedName(name, n);
        renamed = renameNoReplace(folderFd.get(), partName, finalName);
    }
    if (!renamed)
    {
        ::unlinkat(folderFd.get(), partName.c_str(), 0);
        setState(Error);
        return Outcome::Failed;
    }
    written = juce::File(folder.getFullPathName() + "/" + juce::String::fromUTF8(finalName.data(), static_cast<int>(finalName.size())));
    writtenHere = true;
    return Outcome::Complete;
}

void DownloadTask::unzip(const juce::File& file, bool writtenHere)
{
    setState(Unzipping);
    auto archive = std::make_shared<Archive>();
    archive->file = file;
    std::vector<std::shared_ptr<ArchiveJob>> jobsOfArchive;

    // A refusal of the whole archive: a job that has failed already, so the wait counts it.
    auto refuse = [&] {
        auto job = std::make_shared<ArchiveJob>();
        job->failure.store(Error);
        job->finished.store(true);
        jobsOfArchive.push_back(job);
        std::lock_guard<std::mutex> guard(lock);
        archiveJobs.push_back(job);
    };

    const juce::File folder = footage.getDownloadFolder();
    const auto destination = getCheckedChild(folder, footage.getDownloadName());
    Descriptor folderFd(::open(utf8(folder.getFullPathName()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destination && folderFd.valid())
    {
        const std::string destinationName = utf8(destination->getFileName());
        if (::mkdirat(folderFd.get(), destinationName.c_str(), 0755) == 0 || errno == EEXIST)
            archive->folder.reset(::openat(folderFd.get(), destinationName.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        archive->destination = *destination;
    }
    juce::ZipFile zip(file);
    if (!archive->folder.valid() || zip.getNumEntries() == 0)
    {
        refuse();
    }
    else
    {
        // Entries that flatten to one name extract in turn, in archive order, in one task: the
        // later one stays.
        std::map<juce::String, size_t> groupOfName;
        std::vector<std::pair<std::vector<int>, std::vector<std::shared_ptr<ArchiveJob>>>> groups;
        for (int index = 0; index < zip.getNumEntries(); ++index)
        {
            const juce::ZipFile::ZipEntry* entry = zip.getEntry(index);
            if (!entry)
                continue;
            const bool isFolder = entry->filename.endsWithChar('/') || entry->filename.endsWithChar('\\');
            if (isFolder && entry->uncompressedSize == 0 && !entry->isSymbolicLink)
                continue;
            const auto name = toCheckedFileNameComponent(entry->filename);
            // A link is never made, and a name that cannot be a file here is not written.
            if (entry->isSymbolicLink || !name || entry->uncompressedSize < 0)
            {
                refuse();
                continue;
            }
            auto job = std::make_shared<ArchiveJob>();
            job->size.store(entry->uncompressedSize);
            auto found = groupOfName.find(*name);
            if (found == groupOfName.end())
            {
                found = groupOfName.emplace(*name, groups.size()).first;
                groups.emplace_back();
                groups.back().second.reserve(1);
            }
            groups[found->second].first.push_back(index);
            groups[found->second].second.push_back(job);
            jobsOfArchive.push_back(job);
        }
        for (auto& [entries, jobs] : groups)
        {
            auto handle = std::make_shared<zk::TaskHandle>();
            {
                std::lock_guard<std::mutex> guard(lock);
                for (const auto& job : jobs)
                {
                    job->handle = handle;
                    archiveJobs.push_back(job);
                }
            }
            handle->start(zk::TTM_THREADED, zk::TaskPriority(0),
                          [this, archive, entries = entries, jobs = jobs] {
                              for (size_t k = 0; k < entries.size(); ++k)
                                  extractEntry(*archive, entries[k], k == 0, *jobs[k]);
                          },
                          true);
        }
    }
    if (writtenHere)
    {
        std::lock_guard<std::mutex> guard(lock);
        archives.emplace_back(file, std::move(jobsOfArchive));
    }
}

bool DownloadTask::extractEntry(Archive& archive, int index, bool mayKeepExisting, ArchiveJob& job)
{
    struct Finish
    {
        DownloadTask& task;
        ArchiveJob& job;
        ~Finish()
        {
            job.finished.store(true);
            task.wake();
        }
    } finish{ *this, job };
    auto fail = [&](State why) {
        job.failure.store(why);
        return false;
    };
    if (isStopped())
        return false;

    juce::ZipFile zip(archive.file);
    const juce::ZipFile::ZipEntry* entry = zip.getEntry(index);
    if (!entry)
        return fail(Error);
    // An empty entry is written too: the loop below reads nothing and checks the stream is empty.
    const int64_t size = entry->uncompressedSize;
    if (size > getFreeSpace(archive.destination) + job.size.load())
        return fail(NoSpaceLeft);

    const auto name = toCheckedFileNameComponent(entry->filename);
    if (!name)
        return fail(Error);
    const std::string target = utf8(*name);
    const juce::String key = nameWithoutExtension(*name);
    fileStatus(key, FileStatus{ FileState::Unzipping, 0.0f });

    const int folder = archive.folder.get();
    if (mayKeepExisting && isRegularFileOfSize(folder, target, size))
    {
        job.progress.store(1.0f);
        fileStatus(key, FileStatus{ FileState::Done, 1.0f });
        return true;
    }

    // Written beside the target, then renamed over it: a link planted at the target is
    // replaced, never written through.
    // Another archive of this task may be writing an entry of the same name at this moment: a
    // part file that exists is never taken over, a free name is found beside it.
    std::string partName;
    Descriptor out;
    for (int n = 1; n < 1000 && !out.valid(); ++n)
    {
        partName = "." + target + (n == 1 ? std::string() : "." + std::to_string(n)) + ".part";
        out.reset(createExclusively(folder, partName));
        if (!out.valid() && errno != EEXIST)
            break;
    }
    std::unique_ptr<juce::InputStream> in(out.valid() ? zip.createStreamForEntry(index) : nullptr);
    auto abandon = [&](State why) {
        out.reset();
        ::unlinkat(folder, partName.c_str(), 0);
        job.progress.store(0.0f);
        fileStatus(key, FileStatus{ FileState::Pending, 0.0f });
        if (why == Pending)
            return false;
        return fail(why);
    };
    if (!in)
        return abandon(Error);

    constexpr int chunk = 100000;
    std::vector<char> buffer(static_cast<size_t>(chunk) + 1);
    int64_t position = 0;
    Clock::time_point lastReport = now();
    while (position < size)
    {
        if (isStopped())
            return abandon(Pending);
        // One byte more than is left: a stream longer than its entry says is found at its size.
        const int wanted = static_cast<int>(std::min<int64_t>(chunk, size - position + 1));
        const int got = in->read(buffer.data(), wanted);
        if (got <= 0)
            return abandon(Error); // shorter than it says: corrupt
        if (got > size - position)
            return abandon(Error);
        if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(got)))
            return abandon(errno == ENOSPC ? NoSpaceLeft : Error);
        position += got;
        const Clock::time_point time = now();
        if (position < size && time - lastReport > environment.reportInterval)
        {
            const float fraction = static_cast<float>(static_cast<double>(position) / static_cast<double>(size));
            job.progress.store(fraction);
            fileStatus(key, FileStatus{ FileState::Unzipping, fraction });
            lastReport = time;
        }
    }
    char extra = 0;
    if (in->read(&extra, 1) > 0)
        return abandon(Error);
    out.reset();
    if (::renameat(folder, partName.c_str(), folder, target.c_str()) != 0)
        return abandon(Error);
    job.progress.store(1.0f);
    fileStatus(key, FileStatus{ FileState::Done, 1.0f });
    return true;
}

void DownloadTask::deleteArchives()
{
    // Exactly the archives written here whose every entry came out; never a folder.
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [file, jobs] : archives)
    {
        const bool extracted = std::all_of(jobs.begin(), jobs.end(), [](const std::shared_ptr<ArchiveJob>& job) {
            return job->finished.load() && job->failure.load() == Pending;
        });
        struct stat info;
        const std::string path = utf8(file.getFullPathName());
        if (extracted && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
}

} // namespace tarnel
