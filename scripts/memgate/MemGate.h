#pragma once

// Holds a compile or link back while the machine lacks the memory it will take. A build sizes its
// jobs once, when it starts; a second build that joins a few seconds later, or other people's
// work, can then leave too little memory for the compiles both have started, and the kernel kills
// one. Every gated command on the machine registers in one folder (a file a process, named by its
// pid), so the compiles of all the builds see each other: a compile starts when the memory
// available, less what the compiles already running may still grow by and what the commands that
// queued before it need, leaves its own need and a reserve. The oldest waiter starts whenever
// nothing gated is running, so waiting never stops every build at once, unless the memory
// available is under a floor: then work the gate cannot count (other people's programs, tests)
// holds the machine, and a compile started now would push it out of memory. No command waits
// longer than the bound it is given.
//
// One process, one command: the gate registers, waits, marks itself running and then replaces
// itself with the command (exec), which keeps its pid, so the entry lives exactly as long as the
// command. Entries of processes that ended are removed by the next gate that looks.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zk::memgate {

// A command that is running: what it was allowed to take and what its processes hold now.
struct Claim
{
    int64_t needMb = 0;
    int64_t usedMb = 0;
};

struct Verdict
{
    bool start = false;
    int64_t spareMb = 0; // available, less the running commands' growth and the earlier waiters' needs
};

// Whether a command needing needMb may start: the pure rule the gate applies at each look.
// olderWaitingMb is what the commands that queued before this one need; they go first. Under
// floorMb available nothing starts, whatever the count says.
Verdict judge(int64_t availableMb, const std::vector<Claim>& running, int64_t olderWaitingMb, int64_t needMb,
              int64_t reserveMb, int64_t floorMb);

struct Settings
{
    int64_t needMb = 1024;        // a sanitizer compile of a heavy unit of ours
    int64_t reserveMb = 2048;     // left to everything else on the machine, tests and other people
    int64_t floorMb = 4096;       // under this available, nothing starts
    double maxWaitSeconds = 900;  // then the command runs anyway, with a log line
    double pollSeconds = 0.25;
    double logAfterSeconds = 10;  // shorter waits pass without a line
    std::string registry = "/tmp/zk-memgate";
    std::string meminfo = "/proc/meminfo";
};

// MemAvailable of a meminfo text, in megabytes; nothing when the text has no such line.
std::optional<int64_t> availableMb(const std::string& meminfoText);

// What the gate needs to know of another process; /proc on the real machine.
class Processes
{
public:
    virtual ~Processes() = default;
    // The process's start time (clock ticks after boot), nothing when it is gone or a zombie: with
    // the pid it names one process, as pids are reused.
    virtual std::optional<uint64_t> startTime(pid_t pid) const = 0;
    // Resident memory of the process and all its descendants, in megabytes.
    virtual int64_t treeMb(pid_t pid) const = 0;

    static const Processes& fromProcFs();
};

// One registered command, as its file in the registry holds it.
struct Entry
{
    pid_t pid = 0;
    uint64_t startTime = 0;
    int64_t needMb = 0;
    bool running = false;
    int64_t queuedNs = 0; // monotonic clock, shared by every process of the machine
};

std::string formatEntry(const Entry& e);
std::optional<Entry> parseEntry(const std::string& text);

struct Outcome
{
    bool waited = false;     // held back at least once
    bool gaveUp = false;     // ran at the bound, not by the rule
    bool registered = false; // false when the registry could not be used: the command ran ungated
    double seconds = 0;
    std::string log;         // one line for the build's output, empty when there is nothing to say
};

// Registers pid (the calling process, which then execs the command), waits as the rule says and
// marks it running. what names the command in the log line.
Outcome wait(const Settings& settings, int64_t needMb, pid_t pid, const std::string& what,
             const Processes& processes = Processes::fromProcFs());

} // namespace zk::memgate
