/*
 * Holds a command back until the machine has memory for it, using a registry folder in which each
 * gated process has a file named after its pid. wait adds its own entry as waiting, then in each
 * round takes the folder's lock, collects the live entries, reads the available memory and lets
 * judge decide; between rounds it sleeps without the lock. On a start it rewrites its entry as
 * running before the lock goes, so the next process to look counts it. wait leaves the entry
 * behind, and a later liveEntries deletes it once that process has ended. When the registry or the
 * memory figure cannot be used, the command runs without waiting.
 */
#include "MemGate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

namespace zk::memgate {

Verdict judge(int64_t availableMb, const std::vector<Claim>& running, int64_t olderWaitingMb, int64_t needMb,
              int64_t reserveMb, int64_t floorMb)
{
    // A compile grows to its peak over its first tens of seconds, long after MemAvailable was read:
    // what the running ones still lack is taken as spoken for.
    int64_t growth = 0;
    // A command that already uses more than it claimed counts as 0, not as memory given back:
    // claims of 3000 MB with 1000 used and 500 with 800 used add up to 2000.
    for (const Claim& c : running)
        growth += std::max<int64_t>(0, c.needMb - c.usedMb);
    Verdict v;
    v.spareMb = availableMb - growth - olderWaitingMb;
    // With 8000 available, 2000 of growth and 1000 waiting ahead, 5000 is spare: a need of 4000
    // with a reserve of 1000 just starts, 4001 waits. With nothing running or queued ahead the
    // spare is not asked for, or a command too big for the machine could not start before its wait
    // ran out. The floor holds in both cases and is compared with the plain available figure.
    v.start = availableMb >= floorMb &&
              ((running.empty() && olderWaitingMb == 0) || v.spareMb >= needMb + reserveMb);
    return v;
}

std::optional<int64_t> availableMb(const std::string& text)
{
    static const char key[] = "MemAvailable:";
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos)
    {
        // The key counts only at the start of a line, so a longer name that ends in it is passed
        // over.
        if (at == 0 || text[at - 1] == '\n')
        {
            const char* p = text.c_str() + at + sizeof key - 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            if (*p < '0' || *p > '9')
                return std::nullopt;
            int64_t kb = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
            {
                // Below this limit, kb * 10 + 9 still fits in 64 bits.
                if (kb > (INT64_MAX - 9) / 10)
                    return std::nullopt;
                kb = kb * 10 + (*p - '0');
            }
            // The figure is in kB and rounds down: 2047 gives 1.
            return kb / 1024;
        }
        at += sizeof key - 1;
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> readFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[4096];
    // Reads until end of file instead of asking for the size, which proc files report as 0.
    for (;;)
    {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, size_t(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
        {
            ::close(fd);
            return std::nullopt;
        }
        // proc files and meminfo fakes are small; anything larger is not one of them
        if (out.size() > (1u << 20))
            break;
    }
    ::close(fd);
    return out;
}

// Reads decimal digits at p and leaves p on the first character after them. Blanks and signs are
// not skipped. On failure out keeps its value, but after an overflow p has already moved into the
// number.
bool parseCount(const char*& p, uint64_t& out)
{
    if (*p < '0' || *p > '9')
        return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        if (v > (UINT64_MAX - 9) / 10)
            return false;
        v = v * 10 + uint64_t(*p - '0');
    }
    out = v;
    return true;
}

class ProcProcesses final : public Processes
{
public:
    // The start time together with the pid identifies a process, since the kernel hands out pids
    // again. Empty when the process is gone or has ended.
    std::optional<uint64_t> startTime(pid_t pid) const override
    {
        const std::optional<std::string> stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        if (!stat)
            return std::nullopt;
        // "pid (comm) state ppid ... starttime": comm may hold blanks and parentheses, so the
        // fields count from the last ')'.
        const size_t close = stat->rfind(')');
        if (close == std::string::npos)
            return std::nullopt;
        const char* p = stat->c_str() + close + 1;
        // The state is field 3 and the start time field 22. For "7 (a) b) S 1 ..." the scan begins
        // after the second parenthesis, so S is field 3 and 1 is field 4.
        for (int field = 3; field <= 22; ++field)
        {
            while (*p == ' ')
                ++p;
            if (*p == '\0')
                return std::nullopt;
            // A zombie keeps its pid until its parent collects it, but its memory is already free,
            // so it counts as ended.
            if (field == 3 && (*p == 'Z' || *p == 'X' || *p == 'x'))
                return std::nullopt;
            if (field == 22)
            {
                uint64_t ticks = 0;
                return parseCount(p, ticks) ? std::optional<uint64_t>(ticks) : std::nullopt;
            }
            while (*p != ' ' && *p != '\0')
                ++p;
        }
        return std::nullopt;
    }

    // Adds up the resident memory of a process and its descendants, because a compiler driver's
    // memory is mostly in the processes it starts. Pages shared between processes count once for
    // each. A process that ends during the walk adds nothing.
    int64_t treeMb(pid_t root) const override
    {
        static const long page = sysconf(_SC_PAGESIZE);
        std::vector<pid_t> todo{ root };
        std::set<pid_t> seen;
        uint64_t pages = 0;
        while (!todo.empty() && seen.size() < 4096)
        {
            const pid_t pid = todo.back();
            todo.pop_back();
            // The tree changes while it is read and a pid can turn up twice; it is counted once.
            // The limit of 4096 processes bounds the walk.
            if (!seen.insert(pid).second)
                continue;
            const std::string base = "/proc/" + std::to_string(pid);
            if (const std::optional<std::string> statm = readFile(base + "/statm"))
            {
                const char* p = statm->c_str();
                uint64_t size = 0, resident = 0;
                // The first two numbers of statm are total and resident size, both in pages.
                if (parseCount(p, size) && *p == ' ' && parseCount(++p, resident))
                    pages += resident;
            }
            // The kernel lists children under the thread that created them, so each thread's file
            // has to be read.
            DIR* tasks = ::opendir((base + "/task").c_str());
            if (!tasks)
                continue;
            while (const dirent* t = ::readdir(tasks))
            {
                if (t->d_name[0] < '0' || t->d_name[0] > '9')
                    continue;
                const std::optional<std::string> children = readFile(base + "/task/" + t->d_name + "/children");
                if (!children)
                    continue;
                const char* p = children->c_str();
                for (;;)
                {
                    while (*p == ' ')
                        ++p;
                    uint64_t child = 0;
                    if (!parseCount(p, child))
                        break;
                    todo.push_back(pid_t(child));
                }
            }
            ::closedir(tasks);
        }
        // 2560 pages of 4096 bytes give 10. The unit is 1024 * 1024 bytes, the same as in
        // availableMb.
        return int64_t(pages * uint64_t(page) / (1024 * 1024));
    }
};

// This clock is common to the processes of one boot and ignores changes to the wall time, so queue
// times written by different processes can be compared.
int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The registry folder, shared by every user's builds: anyone may add an entry, as in /tmp.
bool makeRegistry(const std::string& dir, std::string& error)
{
    // Creates the last folder of the path only; a missing parent is an error. A folder that exists
    // keeps its mode.
    if (::mkdir(dir.c_str(), 01777) == 0)
        ::chmod(dir.c_str(), 01777); // past the umask
    else if (errno != EEXIST)
    {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// An exclusive lock between processes, held for the object's lifetime. The kernel drops it too if
// the process dies, so a crash leaves no stale lock.
class RegistryLock
{
public:
    explicit RegistryLock(const std::string& dir)
    {
        // Close-on-exec keeps a command started later from inheriting the descriptor, and the lock
        // with it. The mode is set again below because the umask may have cut it, and other users
        // open this file for writing as well.
        fd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0)
            return;
        ::fchmod(fd_, 0666);
        // Blocks until the lock is free; a signal just makes it try again.
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR)
            {
                ::close(fd_);
                fd_ = -1;
                return;
            }
    }
    ~RegistryLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // and with it the lock
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool putEntry(const std::string& dir, const Entry& e)
{
    const std::string name = dir + "/" + std::to_string(e.pid);
    // Written under another name and renamed, so the entry is replaced whole or not at all. The
    // leading dot keeps a leftover out of liveEntries, which takes names made of digits.
    const std::string temp = dir + "/." + std::to_string(e.pid) + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const std::string text = formatEntry(e);
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // The close stands first so that it runs whatever the write did. After a failure an earlier
    // entry of this pid is still in place.
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), name.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Every live entry; those of processes that ended (or whose pid now names another process) go.
std::vector<Entry> liveEntries(const std::string& dir, const Processes& processes)
{
    std::vector<Entry> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return out;
    while (const dirent* f = ::readdir(d))
    {
        const std::string name = f->d_name;
        // Passes over the lock file, the temporary files and the dot folders.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string path = dir + "/" + name;
        const std::optional<std::string> text = readFile(path);
        if (!text)
            continue;
        const std::optional<Entry> e = parseEntry(*text);
        const std::optional<uint64_t> started = e ? processes.startTime(e->pid) : std::nullopt;
        // An entry must parse, carry the pid it is named after and match that process's start
        // time. If pid 500 was registered with start time 9000 and the process there now started
        // at 12000, the entry is stale. It is left out of the result even if the unlink fails.
        if (!e || std::to_string(e->pid) != name || !started || *started != e->startTime)
        {
            ::unlink(path.c_str());
            continue;
        }
        out.push_back(*e);
    }
    ::closedir(d);
    return out;
}

bool queuedBefore(const Entry& a, const Entry& b)
{
    // Equal times fall back to the pid, so of two waiters exactly one is the older and they cannot
    // both wait for each other.
    return a.queuedNs != b.queuedNs ? a.queuedNs < b.queuedNs : a.pid < b.pid;
}

// What one round saw. wait keeps the first one for its closing message.
struct Look
{
    Verdict verdict;
    std::optional<int64_t> availableMb;
    size_t running = 0;
    int64_t growthMb = 0;
    size_t olderWaiting = 0;
};

std::string describe(const Look& look, int64_t needMb, int64_t reserveMb)
{
    char buf[256];
    // The 0 for a missing figure does not show up in wait's messages: without a figure, wait takes
    // another branch.
    std::snprintf(buf, sizeof buf,
                  "%" PRId64 " MB available, %zu running may take %" PRId64 " MB more, %zu queued before it;"
                  " it needs %" PRId64 " MB and leaves %" PRId64 " MB",
                  look.availableMb.value_or(0), look.running, look.growthMb, look.olderWaiting, needMb, reserveMb);
    return buf;
}

} // namespace

const Processes& Processes::fromProcFs()
{
    // Built on first use and kept until the program ends, so the reference stays valid as a
    // default argument.
    static const ProcProcesses instance;
    return instance;
}

std::string formatEntry(const Entry& e)
{
    char buf[160];
    // A waiting command reads like "412 98765 2000 waiting 5000000000". needMb must not be
    // negative, since parseEntry accepts no sign and the entry would be dropped as unreadable.
    std::snprintf(buf, sizeof buf, "%d %" PRIu64 " %" PRId64 " %s %" PRId64 "\n", int(e.pid), e.startTime,
                  e.needMb, e.running ? "running" : "waiting", e.queuedNs);
    return buf;
}

std::optional<Entry> parseEntry(const std::string& text)
{
    Entry e;
    const char* p = text.c_str();
    uint64_t pid = 0, need = 0, queued = 0;
    // Exactly one blank separates the fields. The terminating zero fails these tests, so a short
    // text ends the parse within the string.
    if (!parseCount(p, pid) || *p++ != ' ' || !parseCount(p, e.startTime) || *p++ != ' ' || !parseCount(p, need) ||
        *p++ != ' ')
        return std::nullopt;
    if (std::strncmp(p, "running ", 8) == 0)
        e.running = true;
    else if (std::strncmp(p, "waiting ", 8) != 0)
        return std::nullopt;
    // Both words are seven letters and a blank.
    p += 8;
    // The ranges are checked before the casts below narrow the values. The cap on the need also
    // keeps sums over many entries far from overflow. Text after the last number is ignored.
    if (!parseCount(p, queued) || pid == 0 || pid > uint64_t(INT32_MAX) || need > uint64_t(1) << 40 ||
        queued > uint64_t(INT64_MAX))
        return std::nullopt;
    e.pid = pid_t(pid);
    e.needMb = int64_t(need);
    e.queuedNs = int64_t(queued);
    return e;
}

Outcome wait(const Settings& s, int64_t needMb, pid_t pid, const std::string& what, const Processes& processes)
{
    Outcome out;
    std::string error;
    const std::optional<uint64_t> started = processes.startTime(pid);
    // Without a start time the entry could not be told from a later process with the same pid, so
    // nothing is registered.
    if (!started || !makeRegistry(s.registry, error))
    {
        out.log = "zk-memgate: cannot use " + s.registry + " (" + (started ? error : "no start time of its own") +
                  "); " + what + " runs without waiting";
        return out;
    }
    // The queue time is set once and survives the rewrite as running, so the command keeps its
    // place however many rounds it waits.
    Entry self{ pid, *started, needMb, false, monotonicNs() };
    const int64_t begin = self.queuedNs;
    Look first;
    for (;;)
    {
        {
            // Looking and registering the start share one lock; otherwise two waiters could see
            // the same free memory and both take it. The block ends before the sleep, so others
            // can look meanwhile.
            RegistryLock lock(s.registry);
            if (!lock.held() || (!out.waited && !putEntry(s.registry, self)))
            {
                out.log = "zk-memgate: cannot write in " + s.registry + " (" + std::strerror(errno) + "); " + what +
                          " runs without waiting";
                return out;
            }
            Look look;
            std::vector<Claim> running;
            int64_t olderMb = 0;
            for (const Entry& e : liveEntries(s.registry, processes))
            {
                if (e.pid == pid)
                    continue;
                // Older waiters count in full and younger ones not at all, so small commands
                // cannot keep overtaking a big one. With 5500 available, a reserve of 1000 and no
                // growth due, a waiter needing 4000 starts, while a younger one needing 1000 has
                // 1500 spare, needs 2000 and waits.
                if (e.running)
                    running.push_back({ e.needMb, processes.treeMb(e.pid) });
                else if (queuedBefore(e, self))
                    olderMb += e.needMb, ++look.olderWaiting;
            }
            look.running = running.size();
            // The same sum that judge makes, kept here for the message.
            for (const Claim& c : running)
                look.growthMb += std::max<int64_t>(0, c.needMb - c.usedMb);
            const std::optional<std::string> meminfo = readFile(s.meminfo);
            look.availableMb = meminfo ? availableMb(*meminfo) : std::nullopt;
            // Without the figure there is nothing to judge by: the command runs (and counts for others).
            look.verdict = look.availableMb ? judge(*look.availableMb, running, olderMb, needMb, s.reserveMb, s.floorMb)
                                            : Verdict{ true, 0 };
            out.seconds = double(monotonicNs() - begin) / 1e9;
            // Giving up overrides the floor as well. With a maximum wait of 0 the first look
            // decides.
            out.gaveUp = !look.verdict.start && out.seconds >= s.maxWaitSeconds;
            if (look.verdict.start || out.gaveUp)
            {
                self.running = true;
                // If this write fails the command still starts, and registered tells the caller.
                out.registered = putEntry(s.registry, self);
                // The order matters: the first two cases rule out a missing figure and a timeout,
                // so a spare that is too small can then only mean a start with nothing running or
                // queued ahead. A prompt start, or a wait shorter than logAfterSeconds, leaves the
                // log empty.
                if (!look.availableMb)
                    out.log = "zk-memgate: no MemAvailable in " + s.meminfo + "; " + what + " runs without waiting";
                else if (out.gaveUp)
                    out.log = "zk-memgate: " + what + " gave up waiting for memory after " +
                              std::to_string(int(out.seconds)) + " s (" + describe(look, needMb, s.reserveMb) +
                              "); running it anyway";
                else if (look.verdict.spareMb < needMb + s.reserveMb)
                    out.log = "zk-memgate: " + what + " starts short of memory, as no other gated command runs (" +
                              describe(look, needMb, s.reserveMb) + ")";
                else if (out.waited && out.seconds >= s.logAfterSeconds)
                {
                    char took[32];
                    std::snprintf(took, sizeof took, "%.1f", out.seconds);
                    out.log = "zk-memgate: " + what + " waited " + took + " s for memory (at first " +
                              describe(first, needMb, s.reserveMb) + ")";
                }
                return out;
            }
            // The message reports what made the command wait, not the state that ended the wait.
            if (!out.waited)
                first = look;
            out.waited = true;
        }
        // Waiters look at slightly different times, so they do not all take the lock at once.
        const double pause = s.pollSeconds * (0.75 + 0.5 * double(pid % 97) / 97.0);
        // The factor runs from 0.75 to just under 1.25 by pid: with a poll of 2 s, pid 97 sleeps
        // 1.5 s, split into 1 s and 500000000 ns.
        timespec ts{ time_t(pause), long((pause - double(time_t(pause))) * 1e9) };
        // nanosleep writes the time left back into ts, so a signal does not shorten or restart the
        // pause.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        {
        }
    }
}

} // namespace zk::memgate
