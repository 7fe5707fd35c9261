/*
 * Writes a small report when the process dies of a fatal signal and offers to post it at the next
 * start. The signal handler calls crash(), which works only from paths and JSON prepared
 * beforehand and leaves its files and a marker in one folder. The next run first turns the marker
 * into a copy of the old log, then a timer reads and checks the folder and opens a window. From
 * there the report is deleted, shown in the file manager, or zipped and posted on a thread whose
 * result returns to the message thread. The folder is the only link between the two runs, so a log
 * collected after it has been read is missing from the report.
 */
#include "qn/app/QNCrashReporting.h"

#include "qn/app/QNWellFormedText.h"
#include "qn/app/QNXdgFolders.h"
#include "core/ZKLogger.h"
#include "core/threads/ZKThreadHooks.h"
#include "qn/app/QNProcessLauncher.h"
#include "qn/update/QNHttpTransfer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

#ifndef QN_APPLICATION_ID
// Names the report folder under the user's data home. A build with another id looks in another
// folder and does not find reports left under this one.
#define QN_APPLICATION_ID "com.kestrova.tarnel"
#endif

namespace juce {
// Added to JUCE by the tree's patch series: hooks run at the start and the end of its threads.
void juce_setThreadHooks(void (*onStart)(), void (*onEnd)());
} // namespace juce

namespace qn {

namespace {

// --- What the signal handler uses: no allocation, no locks, only system calls. ---

// A fixed text buffer that drops what does not fit.
struct Text
{
    // Not null-terminated: readers must go by size.
    char data[512];
    size_t size = 0;

    void add(const char* text)
    {
        while (*text && size < sizeof(data))
            data[size++] = *text++;
    }
    void add(char c)
    {
        if (size < sizeof(data))
            data[size++] = c;
    }
    void addUnsigned(uint64_t value, int minDigits = 1)
    {
        // A uint64_t has at most 20 decimal digits, so 24 leave room. Digits come out lowest first
        // and are added in reverse; padding therefore goes at the end of this array and shows up
        // as leading zeros, so 5 with minDigits 6 gives "000005".
        char digits[24];
        int count = 0;
        do
        {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && count < 24);
        while (count < minDigits && count < 24)
            digits[count++] = '0';
        while (count > 0)
            add(digits[--count]);
    }
    // printf's "%f" for a figure held in a float: six decimals, the last rounded half to even. A
    // float's fraction times 10^6 is exact in a double, so the rounding sees the true value.
    void addFixed6(double value)
    {
        if (!std::isfinite(value))
        {
            add(std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
            return;
        }
        if (value < 0)
        {
            add('-');
            value = -value;
        }
        // Beyond this bound the cast to uint64_t could overflow, which is undefined for a double.
        if (value >= 1e18)
        {
            add("1e18+");
            return;
        }
        uint64_t whole = static_cast<uint64_t>(value);
        // 0.0078125 scales to 7812.5; the rest is exactly half and 7812 is even, so it prints as
        // 0.007812.
        const double scaled = (value - static_cast<double>(whole)) * 1e6;
        uint64_t micro = static_cast<uint64_t>(scaled);
        const double rest = scaled - static_cast<double>(micro);
        if (rest > 0.5 || (rest == 0.5 && (micro & 1) != 0))
            ++micro;
        // Rounding can carry into the whole part: 1.99999988 gives 999999.88, which rounds up to
        // 1000000 and must print as 2.000000, not 1.1000000.
        if (micro >= 1000000)
        {
            micro -= 1000000;
            ++whole;
        }
        addUnsigned(whole);
        add('.');
        addUnsigned(micro, 6);
    }
};

// Reads until the buffer is full or the file ends; what was read. Signal-safe.
size_t readFully(int fd, char* buffer, size_t capacity) noexcept
{
    size_t done = 0;
    while (done < capacity)
    {
        // One read may return less than was asked for, as files under /proc do, so only 0 counts
        // as the end. An error other than an interruption also ends the loop, and the bytes read
        // before it still count.
        const ssize_t n = ::read(fd, buffer + done, capacity - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Writes the bytes to tmp and renames it over path; errno is left as it was.
void writeAndRename(const char* tmp, const char* path, const char* data, size_t size) noexcept
{
    // The interrupted code may be about to look at errno, so a function called from a signal
    // handler must put it back.
    const int savedErrno = errno;
    const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        size_t done = 0;
        while (done < size)
        {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        // The rename happens only when every byte was written, so path holds either its former
        // content or the whole new one, and a full disk leaves it as it was. Zero bytes make an
        // empty file.
        if (done == size)
            ::rename(tmp, path);
        else
            ::unlink(tmp);
    }
    errno = savedErrno;
}

// The value in kB of a "Key:   value kB" line of /proc/meminfo text; false when it is missing.
bool meminfoKB(const char* text, size_t size, const char* key, uint64_t& kb) noexcept
{
    const size_t keyLength = std::strlen(key);
    for (size_t line = 0; line < size;)
    {
        // The key must start a line and be followed by the colon, so a longer name that merely
        // begins with it does not match. The length test comes first because text has no
        // terminating null and must not be read past size.
        if (size - line > keyLength && std::memcmp(text + line, key, keyLength) == 0 && text[line + keyLength] == ':')
        {
            size_t i = line + keyLength + 1;
            while (i < size && text[i] == ' ')
                ++i;
            if (i >= size || text[i] < '0' || text[i] > '9')
                return false;
            // From "MemTotal:       16384000 kB" this yields 16384000. kb is written only once a
            // digit has been seen, so a false return leaves the caller's value alone.
            kb = 0;
            while (i < size && text[i] >= '0' && text[i] <= '9')
                kb = kb * 10 + static_cast<uint64_t>(text[i++] - '0');
            return true;
        }
        const void* end = std::memchr(text + line, '\n', size - line);
        if (!end)
            break;
        line = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
    }
    return false;
}

// As zk::SystemMonitor gives them: MB of MemAvailable and of MemTotal - MemAvailable, 1024 when
// unknown.
void memoryFigures(float& availableMB, float& usedMB) noexcept
{
    // Set first, so each early return or missing key leaves the stand-by figures.
    availableMB = 1024.0f;
    usedMB = 1024.0f;
    char text[8192];
    size_t size = 0;
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size = readFully(fd, text, sizeof(text));
    ::close(fd);
    uint64_t total = 0, available = 0;
    const bool haveTotal = meminfoKB(text, size, "MemTotal", total);
    const bool haveAvailable = meminfoKB(text, size, "MemAvailable", available);
    if (haveAvailable)
        availableMB = static_cast<float>(static_cast<double>(available) / 1024.0);
    // Without total >= available the unsigned subtraction would wrap to a huge number. With
    // 16384000 kB in total and 8192000 available, both figures come to 8000 MB.
    if (haveTotal && haveAvailable && total >= available)
        usedMB = static_cast<float>(static_cast<double>(total - available) / 1024.0);
}

// Multiplied as doubles, so the byte count cannot overflow a long: 4194304 pages of 4096 bytes
// give 16384 MB. Zero when sysconf has no answer. Taken once when a binding is made, not during a
// crash.
float installedMemoryMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(pages) * static_cast<double>(pageSize) / 1024.0 / 1024.0);
}

// The registered crash callback: the binding's address and the crash function.
struct CallbackRecord
{
    const CrashReportBinding* binding = nullptr;
    void (*function)(const CrashReportBinding*) = nullptr;
};

constexpr int crashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
// Filled under installLock, but the handler takes no lock: it reaches the record only through
// registeredCallback. Fill the record before publishing the pointer, and take the pointer back
// before clearing the record.
CallbackRecord callbackRecord;
// What the signals did before the handlers came, given back when they go.
struct sigaction previousActions[std::size(crashSignals)];
// Tells whether previousActions holds the actions from before the first installation. It must not
// be filled again while true, or it would save our own handler as the previous one.
bool installed = false;
std::atomic<const CallbackRecord*> registeredCallback{ nullptr };
std::mutex installLock;
// Each thread's alternate stack: a stack overflow leaves none of its own for the handler. Made by
// the thread start hooks (and for the thread that installs the handlers), freed as the thread
// ends, by the end hook or at the latest with the thread's own storage.
class AlternateStack
{
public:
    ~AlternateStack() { remove(); }

    void install() noexcept
    {
        // A second call on the same thread keeps the first stack, so the hook and installHandlers
        // may both run for one thread.
        if (memory)
            return;
        // A stack set up by someone else (a sanitizer's) serves as well and stays theirs.
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return;
        void* made = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (made == MAP_FAILED)
            return;
        stack_t stack = {};
        stack.ss_sp = made;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0)
        {
            munmap(made, size);
            return;
        }
        // Recorded only after sigaltstack accepted the mapping, so a non-null memory means this
        // object owns the stack and remove() must undo both steps.
        memory = made;
    }

    void remove() noexcept
    {
        if (!memory)
            return;
        // Switched off before it is unmapped: in the other order a signal arriving between the two
        // calls would be delivered on memory that is gone.
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, size);
        memory = nullptr;
    }

    static AlternateStack& ofThisThread()
    {
        // The destructor runs when the thread ends, which frees the stack even if no end hook was
        // called for it.
        static thread_local AlternateStack stack;
        return stack;
    }

    static void installForThisThread() { ofThisThread().install(); }
    static void removeForThisThread() { ofThisThread().remove(); }

private:
    static constexpr size_t size = 256 * 1024;
    void* memory = nullptr;
};

// Runs on the alternate stack with the crashed thread in an unknown state, so whatever it reaches
// must keep to system calls and memory prepared earlier. The heap and any mutex may have been left
// half changed or locked by the interrupted code.
void onCrashSignal(int number, siginfo_t*, void*)
{
    // Once: a crash inside the crash function goes straight to the default action.
    if (const CallbackRecord* record = registeredCallback.exchange(nullptr))
        if (record->function)
            record->function(record->binding);
    // With the default action back, the process ends by the signal itself, so its parent sees a
    // death by that signal and not an ordinary exit.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    // Delivered when the handler returns (the signal is blocked in it); a fault that returns
    // faults again, now with the default action.
    raise(number);
}

void crashFunction(const CrashReportBinding* binding)
{
    if (binding)
        binding->crash();
}

// --- Reading the folder back at the next start. ---

enum class ReadStatus
{
    // Kept apart from the faults: collectAfterCrash and readReport pass over a missing file
    // without a warning.
    missing,
    ok,
    link,
    tooLarge,
    notAFile,
    unreadable
};

const char* describe(ReadStatus status)
{
    switch (status)
    {
        case ReadStatus::link: return "a symbolic link";
        case ReadStatus::tooLarge: return "larger than 16 MB";
        case ReadStatus::notAFile: return "not a plain file";
        case ReadStatus::unreadable: return "unreadable";
        default: return "damaged";
    }
}

// Opened without following a link and read up to the bound.
// What the report's files hold, as text; nothing where they are not well-formed UTF-8.
std::optional<juce::String> textOf(const juce::MemoryBlock& bytes)
{
    return wellFormedTextFromUtf8({ static_cast<const char*>(bytes.getData()), bytes.getSize() });
}

ReadStatus readLimited(const juce::File& file, juce::MemoryBlock& bytes)
{
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting for a
    // writer when the name is a FIFO. Type and size are then taken from the open descriptor, not
    // the path, so they describe the same file that is read, even if the name is replaced
    // meanwhile.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadStatus::missing : errno == ELOOP ? ReadStatus::link : ReadStatus::unreadable;
    struct stat info = {};
    ReadStatus status = ReadStatus::ok;
    if (::fstat(fd, &info) != 0)
        status = ReadStatus::unreadable;
    else if (!S_ISREG(info.st_mode))
        status = ReadStatus::notAFile;
    else if (info.st_size > CrashReportBinding::maxFileBytes)
        status = ReadStatus::tooLarge;
    if (status == ReadStatus::ok)
    {
        // The second setSize trims the block to what was really read, which is less when the file
        // shrank after fstat. When the status is not ok, bytes is left untouched.
        bytes.setSize(static_cast<size_t>(info.st_size));
        // A file that grew past its size is read only as far as it was.
        bytes.setSize(readFully(fd, static_cast<char*>(bytes.getData()), bytes.getSize()));
    }
    ::close(fd);
    return status;
}

// The bytes into tmp, readable and writable by the user alone whatever the umask, then renamed
// over target; every write and the close checked. False (and no tmp left) when any failed.
bool writePrivately(const juce::File& tmp, const juce::File& target, const void* data, size_t size)
{
    // A leftover from an earlier run is removed first, because O_EXCL refuses a name that exists.
    // If something takes the name again in between, the open fails and nothing is written through
    // it.
    const std::string tmpPath = tmp.getFullPathName().toStdString();
    ::unlink(tmpPath.c_str());
    const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The umask can only take bits away from the mode given to open, so the exact mode is set on
    // the descriptor before any data goes in.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < size;)
    {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as a failure; otherwise the loop could turn forever
        // without progress.
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // close stands first in the condition so that it runs even after a failed write; with the
    // operands swapped the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpPath.c_str(), target.getFullPathName().toRawUTF8()) == 0;
    if (!ok)
        ::unlink(tmpPath.c_str());
    return ok;
}

// The plain names in the folder that start with "lastCrash.", links and all.
juce::StringArray reportEntries(const juce::File& folder)
{
    // Temporary files such as ".lastCrash.info.tmp" begin with a dot and so never match: an
    // interrupted write is not taken for part of a report. The list stays empty when the folder
    // cannot be opened.
    juce::StringArray names;
    if (DIR* dir = ::opendir(folder.getFullPathName().toRawUTF8()))
    {
        while (const dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, "lastCrash.", 10) == 0)
                // A name that is not well-formed UTF-8 is none of ours.
                if (const std::optional<juce::String> name = wellFormedTextFromUtf8(entry->d_name))
                    names.add(*name);
        ::closedir(dir);
    }
    // readdir gives no particular order; sorting fixes the order in which readReport checks the
    // files and so which fault it meets first.
    names.sort(false);
    return names;
}

void removeEntry(const juce::File& file)
{
    // unlink never follows a link: the link goes, its target stays.
    ::unlink(file.getFullPathName().toRawUTF8());
}

} // namespace

// --- CrashReportBinding ---

struct CrashReportBinding::Prepared
{
    // The paths are built in the constructor because building one allocates, which crash() must
    // not do. They must not change afterwards, since the handler reads them without a lock.
    std::string info, infoTmp, log, mem, memTmp, marker, markerTmp;
    float maxMemoryMB = 0.0f;
    // Points into renderings, or is null when there are no attributes to write.
    std::atomic<const std::string*> json{ nullptr };
    std::atomic<bool> fileLogging{ false };
    // Every rendering stays until the binding goes: a crash may be reading an older one.
    std::mutex renderLock;
    std::vector<std::unique_ptr<std::string>> renderings;
};

CrashReportBinding::CrashReportBinding(const juce::File& folder, std::weak_ptr<juce::DynamicObject> attributes)
    : folder(folder), attributes(std::move(attributes)), prepared(std::make_unique<Prepared>())
{
    folder.createDirectory();
    auto path = [&](const char* name) { return folder.getChildFile(name).getFullPathName().toStdString(); };
    prepared->info = path("lastCrash.info");
    prepared->infoTmp = path(".lastCrash.info.tmp");
    prepared->log = path("lastCrash.log");
    prepared->mem = path("lastCrash.mem.txt");
    prepared->memTmp = path(".lastCrash.mem.txt.tmp");
    prepared->marker = getMarkerFile().getFullPathName().toStdString();
    prepared->markerTmp = path(".crash.pending.tmp");
    prepared->maxMemoryMB = installedMemoryMB();
}

CrashReportBinding::~CrashReportBinding()
{
    std::lock_guard<std::mutex> guard(installLock);
    // Another binding may have registered since, and its record must stay. The signal handlers are
    // left in place; without a callback they go straight to the default action.
    if (callbackRecord.binding == this)
    {
        registeredCallback.store(nullptr);
        callbackRecord = {};
    }
}

juce::File CrashReportBinding::defaultFolder()
{
    return xdgDataHome().getChildFile(QN_APPLICATION_ID);
}

void CrashReportBinding::attributesChanged()
{
    // Rendered here, in ordinary code, since crash() can only write bytes that already exist.
    // Changes to the attributes reach a report only after this has been called again.
    std::shared_ptr<juce::DynamicObject> locked = attributes.lock();
    std::unique_ptr<std::string> rendered;
    if (locked && !locked->getProperties().isEmpty())
    {
        juce::MemoryOutputStream out;
        locked->writeAsJSON(out, 0, false, 15);
        rendered = std::make_unique<std::string>(out.toString().toStdString());
    }
    std::lock_guard<std::mutex> guard(prepared->renderLock);
    // Moving the unique_ptr afterwards does not move the string, so the published address stays
    // good. Attributes that are empty or gone publish null, and a crash then leaves no info file.
    prepared->json.store(rendered.get());
    if (rendered)
        prepared->renderings.push_back(std::move(rendered));
}

void CrashReportBinding::setFileLogging(bool on)
{
    prepared->fileLogging.store(on);
}

void CrashReportBinding::crash() const noexcept
{
    // The files of an earlier crash go first, so that a step which fails below leaves a gap and
    // not an old file mixed into the new report.
    const Prepared& p = *prepared;
    ::unlink(p.info.c_str());
    ::unlink(p.log.c_str());
    ::unlink(p.mem.c_str());
    if (const std::string* json = p.json.load())
        writeAndRename(p.infoTmp.c_str(), p.info.c_str(), json->data(), json->size());

    float availableMB = 0.0f, usedMB = 0.0f;
    memoryFigures(availableMB, usedMB);
    Text text;
    text.add("Available system memory : ");
    text.addFixed6(availableMB);
    text.add(" MB\nUsed system memory      : ");
    text.addFixed6(usedMB);
    text.add(" MB\nMax memory              : ");
    text.addFixed6(p.maxMemoryMB);
    text.add(" MB\nVram history: (new->old)\nMax MB: Unknown\nUsed History MB: Unknown\n");
    writeAndRename(p.memTmp.c_str(), p.mem.c_str(), text.data, text.size);

    // The next start takes the log's copy when there was a log.
    const char* marker = p.fileLogging.load() ? "log\n" : "nolog\n";
    // Written last: a marker from this crash means that the steps before it have been tried. The
    // log itself is not copied here, as its copy is made by collectAfterCrash in the next run.
    writeAndRename(p.markerTmp.c_str(), p.marker.c_str(), marker, std::strlen(marker));
}

void CrashReportBinding::collectAfterCrash(const juce::File& previousLog)
{
    juce::MemoryBlock marker;
    const ReadStatus status = readLimited(getMarkerFile(), marker);
    if (status == ReadStatus::missing)
        return;
    // The marker is used up before its content is judged, so a crash leads to at most one attempt
    // to copy the log, and an unreadable marker does not come back at each start.
    removeEntry(getMarkerFile());
    // "log\n" trims to "log" and goes on; "nolog\n", damaged text or an empty marker ends here.
    // previousLog must therefore be the log of the run that crashed, not one this run has already
    // begun to write.
    if (status != ReadStatus::ok || textOf(marker).value_or(juce::String()).trim() != "log")
        return;
    juce::MemoryBlock log;
    const ReadStatus logStatus = readLimited(previousLog, log);
    if (logStatus != ReadStatus::ok)
    {
        if (logStatus != ReadStatus::missing)
            zk::logPrint(zk::WARNING, "CrashReporting: The log of the crashed run is %s; no copy is kept.",
                         describe(logStatus));
        return;
    }
    const std::string tmp = folder.getChildFile(".lastCrash.log.tmp").getFullPathName().toStdString();
    writeAndRename(tmp.c_str(), prepared->log.c_str(), static_cast<const char*>(log.getData()), log.getSize());
}

std::optional<CrashReportBinding::Files> CrashReportBinding::readReport()
{
    // All or nothing: one fault in any entry discards the whole report. The caller gets nullopt
    // both for that and for an empty folder.
    Files files;
    juce::String fault;
    for (const juce::String& name : reportEntries(folder))
    {
        const juce::File file = folder.getChildFile(name);
        juce::MemoryBlock bytes;
        const ReadStatus status = readLimited(file, bytes);
        if (name.endsWithIgnoreCase(".zip"))
        {
            // Made anew for each attachment; only a link in its place is a fault.
            if (status != ReadStatus::ok && status != ReadStatus::missing)
                fault = name + " is " + describe(status);
            continue;
        }
        // The entry was listed but has vanished since, which is not a fault.
        if (status == ReadStatus::missing)
            continue;
        if (status != ReadStatus::ok)
            fault = name + " is " + describe(status);
        else if (name == "lastCrash.info" && !juce::JSON::parse(textOf(bytes).value_or(juce::String())).isObject())
            fault = name + " is not a JSON object";
        else if (name == "lastCrash.mem.txt" && !textOf(bytes).value_or(juce::String()).startsWith("Available system memory : "))
            fault = name + " is damaged";
        if (fault.isNotEmpty())
            break;
        files[name] = std::move(bytes);
    }
    if (fault.isNotEmpty())
    {
        zk::logPrint(zk::WARNING, "CrashReporting: Crash report in '%s' deleted unsent: %s.",
                     folder.getFullPathName().toRawUTF8(), fault.toRawUTF8());
        // The folder is listed again so that the entries after the faulty one, and any zip, go as
        // well. The marker lies outside the "lastCrash." names and needs its own removal.
        for (const juce::String& name : reportEntries(folder))
            removeEntry(folder.getChildFile(name));
        removeEntry(getMarkerFile());
        return std::nullopt;
    }
    if (files.empty())
        return std::nullopt;
    return files;
}

std::optional<juce::MemoryBlock> CrashReportBinding::attachment(const Files& files)
{
    juce::ZipFile::Builder builder;
    // The builder takes ownership of each stream, and the stream keeps its own copy of the bytes,
    // so files need not outlive the builder's use of them.
    for (const auto& [name, bytes] : files)
        if (!name.endsWithIgnoreCase(".zip"))
            builder.addEntry(new juce::MemoryInputStream(bytes, true), 9, name, juce::Time::getCurrentTime());
    const juce::File zip = getZipFile();
    removeEntry(zip);
    juce::MemoryOutputStream out(16384);
    if (!builder.writeToStream(out, nullptr) ||
        !writePrivately(folder.getChildFile(".lastCrash.zip.tmp"), zip, out.getData(), out.getDataSize()))
        return std::nullopt;
    // Read back from the disk, so what is posted is what the folder holds, and the zip comes under
    // the same size limit as the files: one above it yields nothing.
    juce::MemoryBlock bytes;
    if (readLimited(zip, bytes) != ReadStatus::ok)
        return std::nullopt;
    return bytes;
}

// Called after a successful post and after the user declined. Until then the files stay, and the
// next start offers the report again.
void CrashReportBinding::finishedSending()
{
    removeEntry(getLogFile());
    removeEntry(getInfoFile());
    removeEntry(getMemFile());
    removeEntry(getZipFile());
    removeEntry(getMarkerFile());
}

void CrashReportBinding::installHandlers()
{
    std::lock_guard<std::mutex> guard(installLock);
    // The calling thread is already running, so no start hook will come for it. Other threads
    // started before this call get no stack from here either, so install before starting them.
    AlternateStack::installForThisThread();
    zk::setThreadHooks(&AlternateStack::installForThisThread, &AlternateStack::removeForThisThread);
    juce::juce_setThreadHooks(&zk::runThreadStartHook, &zk::runThreadEndHook);
    callbackRecord.binding = this;
    callbackRecord.function = &crashFunction;
    // Published after the record is filled and before the signals are routed to the handler, so
    // the first signal caught already finds a complete callback.
    registeredCallback.store(&callbackRecord);
    struct sigaction action = {};
    action.sa_sigaction = &onCrashSignal;
    // SA_ONSTACK moves the handler to the thread's alternate stack; without it a stack overflow
    // could not be handled at all.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A repeated call passes null for the old action and so keeps the ones saved the first time.
    for (size_t i = 0; i < std::size(crashSignals); ++i)
        sigaction(crashSignals[i], &action, installed ? nullptr : &previousActions[i]);
    installed = true;
}

void CrashReportBinding::uninstallHandlers()
{
    std::lock_guard<std::mutex> guard(installLock);
    // Cleared before the old actions return: a signal that still reaches our handler in between
    // finds no callback and takes the default action, without touching a binding that may be about
    // to go.
    registeredCallback.store(nullptr);
    callbackRecord = {};
    // Threads started from now on get no stack; those that have one free it as they end.
    zk::setThreadHooks(nullptr, nullptr);
    if (!installed)
        return;
    for (size_t i = 0; i < std::size(crashSignals); ++i)
        sigaction(crashSignals[i], &previousActions[i], nullptr);
    installed = false;
}

// --- CrashDetailsWindow ---

class CrashDetailsWindow::Content : public juce::Component
{
public:
    Content(const juce::StringArray& fileNames, bool sendable) : canSend(sendable)
    {
        juce::String text = canSend ? "The last run ended in a crash. A report helps to find the cause; it is sent only "
                                      "if you choose \"Send\". These files will be sent:\n"
                                    : "The last run ended in a crash. No report address is set, so the report cannot "
                                      "be sent from here; \"Show Files\" opens the folder that holds it:\n";
        for (const juce::String& name : fileNames)
            text << "  " << name << (name == "lastCrash.log" ? " (the log, which can hold your file paths)" : "")
                 << "\n";
        if (canSend)
            text << "What were you doing when it happened?";
        message.setText(text, juce::dontSendNotification);
        message.setJustificationType(juce::Justification::topLeft);
        comments.setMultiLine(true);
        comments.setReturnKeyStartsNewLine(true);
        send.setButtonText("Send");
        showFiles.setButtonText("Show Files");
        dontSend.setButtonText("Don't Send");
        addAndMakeVisible(message);
        addAndMakeVisible(dontSend);
        for (juce::Component* c : std::initializer_list<juce::Component*>{ &comments, &send, &showFiles })
        {
            addChildComponent(c);
            // When sending is possible, comments and send give false != true and are shown, while
            // showFiles gives true != true and is hidden. When it is not, all three results turn
            // round.
            c->setVisible((c == &showFiles) != canSend);
        }
        // Comes last because it triggers resized(), which lays out the children set up above.
        setSize(520, canSend ? 340 : 240);
    }

    void resized() override
    {
        // With sending, 520 by 340 shrinks to 496 by 316; the button row and its gap take 38, the
        // message 150, and the comments get the remaining 128. Without it the message takes the
        // whole area, and the hidden comments field shares its bounds.
        juce::Rectangle<int> area = getLocalBounds().reduced(12);
        juce::Rectangle<int> buttons = area.removeFromBottom(28);
        (canSend ? send : showFiles).setBounds(buttons.removeFromRight(100));
        buttons.removeFromRight(8);
        dontSend.setBounds(buttons.removeFromRight(110));
        area.removeFromBottom(10);
        message.setBounds(canSend ? area.removeFromTop(150) : area);
        comments.setBounds(area);
    }

    const bool canSend;
    juce::Label message;
    juce::TextEditor comments;
    juce::TextButton send, showFiles, dontSend;
};

CrashDetailsWindow::CrashDetailsWindow(const juce::StringArray& fileNames,
                                       std::function<void(const juce::String&)> onSendGiven,
                                       std::function<void()> onDontSendGiven, std::function<void()> onShowFilesGiven)
    : juce::DocumentWindow("Crash report", juce::Colours::darkgrey, juce::DocumentWindow::closeButton),
      onDontSend(std::move(onDontSendGiven))
{
    // An empty onSend is what turns the window into its show-only form. The callbacks below may
    // hold the raw pointer, since the buttons that own them are members of this content.
    auto* content = new Content(fileNames, onSendGiven != nullptr);
    content->send.onClick = [content, onSendGiven] {
        if (onSendGiven)
            onSendGiven(content->comments.getText());
    };
    content->showFiles.onClick = [onShowFilesGiven] {
        if (onShowFilesGiven)
            onShowFilesGiven();
    };
    content->dontSend.onClick = [this] {
        if (onDontSend)
            onDontSend();
    };
    setContentOwned(content, true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
}

CrashDetailsWindow::~CrashDetailsWindow() = default;

void CrashDetailsWindow::closeButtonPressed()
{
    // Closing the window declines nothing: the report waits for the next start.
    setVisible(false);
}

juce::Button& CrashDetailsWindow::getSendButton()
{
    // The cast here and in the getters below relies on the constructor, which makes the content
    // component a Content.
    return static_cast<Content*>(getContentComponent())->send;
}

juce::Button& CrashDetailsWindow::getShowFilesButton()
{
    return static_cast<Content*>(getContentComponent())->showFiles;
}

juce::Button& CrashDetailsWindow::getDontSendButton()
{
    return static_cast<Content*>(getContentComponent())->dontSend;
}

juce::TextEditor& CrashDetailsWindow::getCommentsEditor()
{
    return static_cast<Content*>(getContentComponent())->comments;
}

// --- CrashReportSender ---

CrashReportSender::CrashReportSender(CrashReportBinding& binding, std::string address)
    : binding(binding), address(std::move(address)), alive(std::make_shared<bool>(true))
{
}

CrashReportSender::~CrashReportSender()
{
    // The posting thread reads address through this, so the sender must wait for it. Destroying a
    // sender during a post therefore blocks until the transfer returns.
    if (thread.joinable())
        thread.join();
    *alive = false;
}

bool CrashReportSender::showDetails()
{
    // Kept as a member so that the bytes sent later are those checked now and named in the window,
    // whatever happens to the folder meanwhile.
    files = binding.readReport();
    if (!files)
        return false;
    juce::StringArray names;
    for (const auto& entry : *files)
        names.add(entry.first);
    std::function<void(const juce::String&)> onSend;
    // The comments and the log may be private, so a sending callback exists only for an address
    // that HttpTransfer allows. With any other address, or none, onSend stays empty and the window
    // offers only to show the files.
    if (!address.empty() && HttpTransfer::isAllowedAddress(address))
        onSend = [this](const juce::String& comments) { send(comments); };
    else if (!address.empty())
        zk::logPrint(zk::WARNING, "CrashReporting: The report address '%s' is neither https nor loopback http; "
                                  "the report can only be shown.", address.c_str());
    window = std::make_unique<CrashDetailsWindow>(names, std::move(onSend), [this] { decline(); },
                                                  [this] { showFiles(); });
    window->setVisible(true);
    window->toFront(true);
    return true;
}

void CrashReportSender::showFiles()
{
    // Neither closes the window nor touches the report, so the user can still decline afterwards.
    const LaunchResult result = launch({ "xdg-open", binding.getFolder().getFullPathName().toStdString() });
    if (!result.started)
        zk::logPrint(zk::WARNING, "CrashReporting: The crash folder '%s' cannot be shown: %s.",
                     binding.getFolder().getFullPathName().toRawUTF8(), result.error.c_str());
}

void CrashReportSender::decline()
{
    // Declining deletes the report for good, unlike closing the window. onFinished gets false, the
    // same value as after a failed post.
    window.reset();
    binding.finishedSending();
    if (onFinished)
        onFinished(false);
}

void CrashReportSender::send(const juce::String& comments)
{
    // A thread stays joinable after its function has returned, until it is joined, so this allows
    // one post for each sender. After a failure files is empty too, and the report has to wait for
    // the next start.
    if (thread.joinable() || !files)
        return;
    if (window)
        window->setVisible(false);
    // Ends both ways of sending, on the message thread since it destroys a window. A failure drops
    // only the copy in memory and leaves the files on disk; a success deletes them.
    auto finish = [this](bool sent) {
        if (!sent)
            files.reset();
        else
            binding.finishedSending();
        window.reset();
        if (onFinished)
            onFinished(sent);
    };
    std::optional<juce::MemoryBlock> zip = binding.attachment(*files);
    if (!zip || address.empty())
    {
        zk::logPrint(zk::WARNING, "CrashReporting: Crash report not sent: %s; it is kept for the next start.",
                     zip ? "no report address is set" : "the attachment could not be written");
        finish(false);
        return;
    }
    std::vector<HttpTransfer::FormPart> parts;
    parts.push_back({ "comments", comments.toStdString(), "", "text/plain; charset=utf-8" });
    parts.push_back({ "attachment", std::string(static_cast<const char*>(zip->getData()), zip->getSize()),
                      "additionalFiles.zip", "application/zip" });
    std::weak_ptr<bool> living = alive;
    // parts is moved in and so belongs to the thread, while address is read from the sender, which
    // stays alive because its destructor joins.
    thread = std::thread([this, parts = std::move(parts), living, finish] {
        // A plain std::thread does not pass through the hooks given to JUCE for its own threads.
        const zk::ScopedThreadHooks hooks;
        HttpTransfer::Limits limits;
        limits.timeout = std::chrono::seconds(30);
        const HttpTransfer::Result result = HttpTransfer::post(address, parts, limits);
        if (!result.ok)
            zk::logPrint(zk::WARNING, "CrashReporting: Crash report not sent to '%s': %s; it is kept for the next start.",
                         address.c_str(), result.error.c_str());
        // The sender can go while this message is still queued. Its token then expires with it,
        // lock() gives null, and finish, which holds a bare pointer to the sender, is not run.
        juce::MessageManager::callAsync([living, finish, ok = result.ok] {
            if (living.lock())
                finish(ok);
        });
    });
}

// --- CrashReporting ---

namespace {

// Shared by all handles and separate from the Pimpl, so the address can be set before any handle
// exists. The timer reads it once, when it makes the sender; a later change does not reach that
// sender.
std::mutex addressLock;
std::string reportAddress;

} // namespace

struct CrashReporting::Pimpl : public juce::Timer
{
    explicit Pimpl(std::weak_ptr<juce::DynamicObject> attributes)
        : binding(CrashReportBinding::defaultFolder(), std::move(attributes))
    {
        // The JSON is rendered before the handlers go in, so even a crash right after the
        // installation has attributes to write.
        binding.attributesChanged();
        binding.installHandlers();
        startTimer(500);
    }

    ~Pimpl() override
    {
        stopTimer();
        // The sender goes first because it refers to binding and may still have a thread to join.
        // The handlers go next, while binding, a member, still exists.
        sender.reset();
        CrashReportBinding::uninstallHandlers();
    }

    void timerCallback() override
    {
        // While the application initialises the timer keeps coming back every half second, which
        // leaves time for setting the address and collecting the old log. Without an application
        // object the first tick goes ahead.
        if (juce::JUCEApplicationBase* app = juce::JUCEApplicationBase::getInstance())
            if (app->isInitialising())
                return;
        stopTimer();
        if (!sender)
        {
            sender = std::make_unique<CrashReportSender>(binding, getReportAddress());
            // No report to offer: the sender is dropped again, and as the timer has stopped, the
            // folder is not looked at again in this run.
            if (!sender->showDetails())
            {
                sender.reset();
                return;
            }
        }
        if (CrashDetailsWindow* window = sender->getWindow())
            window->toFront(true);
    }

    // Declared before sender so that it is destroyed after it.
    CrashReportBinding binding;
    std::unique_ptr<CrashReportSender> sender;
};

namespace {

std::mutex sharedLock;
// The state lives while a handle does: its timer and window need JUCE, which is gone at exit.
std::weak_ptr<CrashReporting::Pimpl> shared;

} // namespace

CrashReporting::CrashReporting(const juce::String&, const juce::String&, std::weak_ptr<juce::DynamicObject> attributes)
{
    // Held through the construction of the Pimpl, so two handles made at once cannot both find no
    // state and install two sets of handlers.
    std::lock_guard<std::mutex> guard(sharedLock);
    // A later handle shares the first state; its reference is not used.
    pimpl = shared.lock();
    // Also taken when earlier handles existed and have all gone: the weak pointer has expired, and
    // a fresh state installs the handlers again.
    if (!pimpl)
    {
        pimpl = std::make_shared<Pimpl>(std::move(attributes));
        shared = pimpl;
    }
}

CrashReporting::~CrashReporting() = default;

void CrashReporting::setReportAddress(const std::string& address)
{
    std::lock_guard<std::mutex> guard(addressLock);
    reportAddress = address;
}

std::string CrashReporting::getReportAddress()
{
    std::lock_guard<std::mutex> guard(addressLock);
    return reportAddress;
}

void CrashReporting::attributesChanged()
{
    pimpl->binding.attributesChanged();
}

void CrashReporting::setFileLogging(bool on)
{
    // Decides only which marker a crash will write; it does not turn logging on or off.
    pimpl->binding.setFileLogging(on);
}

void CrashReporting::collectAfterCrash(const juce::File& previousLog)
{
    // Call it before the application has finished initialising: the timer reads the folder soon
    // after that, and a log copied later is neither listed nor sent.
    pimpl->binding.collectAfterCrash(previousLog);
}

CrashDetailsWindow* CrashReporting::getDetailsWindow() const
{
    // Null until the timer has found a report, and again null for the whole run when there was
    // none.
    return pimpl->sender ? pimpl->sender->getWindow() : nullptr;
}

std::shared_ptr<juce::DynamicObject> CrashReporting::getAttributes() const
{
    return pimpl->binding.getAttributes();
}

} // namespace qn
