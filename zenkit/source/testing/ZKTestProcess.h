#pragma once

// Runs the tools that tests, benchmarks and seed makers compare against (ffmpeg, ffprobe, pngfix,
// nm) from an argument list: no shell reads the words, so a path or a filter text goes to the
// tool as it is written, blanks and quotes included.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zk::testing {

using Argv = std::vector<std::string>;

// The words of a fixed argument text, split at blanks; there is no quoting, so a text whose
// arguments hold blanks is given as separate strings instead.
inline Argv words(std::string_view text)
{
    Argv out;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && text[i] == ' ')
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        if (j > i)
            out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

namespace detail {
inline void append(Argv& out, const Argv& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void append(Argv& out, std::string one) { out.push_back(std::move(one)); }
} // namespace detail

// One argument list from pieces: an Argv adds its words, a string adds one argument.
template <class... Parts>
Argv command(const Parts&... parts)
{
    Argv out;
    (detail::append(out, parts), ...);
    return out;
}

// Where the child's output goes: captured (standard error dropped or merged), or to /dev/null.
enum class Output { Capture, CaptureWithErrors, Discard, Inherit };

struct ProcessResult
{
    int status = -1; // the exit code; 128 + n for signal n; -1 when the program did not start
    std::string output;
    bool ok() const { return status == 0; }
};

namespace detail {

inline int waitFor(pid_t pid)
{
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

inline std::vector<char*> pointers(const Argv& argv)
{
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts argv with the given descriptors as its standard input and output (-1: /dev/null, or
// the input file when one is named); standard error follows the output mode.
inline pid_t spawn(const Argv& argv, int in, int out, Output mode, const std::string& inputFile = {})
{
    if (argv.empty())
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
    if (mode != Output::Inherit)
    {
        if (out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (mode == Output::CaptureWithErrors && out >= 0)
            posix_spawn_file_actions_adddup2(&actions, out, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args = pointers(argv);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace detail

// Runs argv (its first word looked up on PATH) to its end, handing what it writes to sink(data,
// size) a piece at a time, for streams too large to hold; standard error as the mode says
// (CaptureWithErrors merges it), standard input from the file named, else empty. The exit status.
template <class Sink>
int stream(const Argv& argv, Sink&& sink, Output mode = Output::Capture, const std::string& inputFile = {})
{
    int fds[2] = { -1, -1 };
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid =
        detail::spawn(argv, -1, fds[1], mode == Output::CaptureWithErrors ? mode : Output::Capture, inputFile);
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        return -1;
    }
    char buf[65536];
    for (;;)
    {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            sink(static_cast<const char*>(buf), size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    return detail::waitFor(pid);
}

// Runs argv (its first word looked up on PATH) to its end; the output as the mode says, the
// standard input from the file named, else empty.
inline ProcessResult run(const Argv& argv, Output mode = Output::Capture, const std::string& inputFile = {})
{
    ProcessResult result;
    if (mode == Output::Capture || mode == Output::CaptureWithErrors)
    {
        result.status = stream(
            argv, [&](const char* data, size_t size) { result.output.append(data, size); }, mode, inputFile);
        return result;
    }
    const pid_t pid = detail::spawn(argv, -1, -1, mode, inputFile);
    if (pid >= 0)
        result.status = detail::waitFor(pid);
    return result;
}

// True when argv ran and exited with 0; its output dropped.
inline bool succeeds(const Argv& argv) { return run(argv, Output::Discard).ok(); }

// Runs the commands side by side (a peer that threads poorly, one process per core) and waits
// for every one; true when all exited with 0. Their output is dropped.
inline bool allSucceed(const std::vector<Argv>& commands)
{
    std::vector<pid_t> pids;
    for (const Argv& c : commands)
        pids.push_back(detail::spawn(c, -1, -1, Output::Discard));
    bool ok = true;
    for (const pid_t pid : pids)
        ok = pid >= 0 && detail::waitFor(pid) == 0 && ok;
    return ok;
}

// A child whose standard input is written by the caller, a stream at a time (raw frames into
// an encoder); its output as the mode says, captured modes excepted.
class ProcessWriter
{
public:
    explicit ProcessWriter(const Argv& argv, Output mode = Output::Discard)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = detail::spawn(argv, fds[0], -1, mode == Output::Inherit ? Output::Inherit : Output::Discard);
        close(fds[0]);
        if (pid_ < 0)
            close(fds[1]);
        else
            fd_ = fds[1];
    }
    ProcessWriter(const ProcessWriter&) = delete;
    ProcessWriter& operator=(const ProcessWriter&) = delete;
    ~ProcessWriter() { finish(); }

    bool started() const { return pid_ >= 0; }

    bool write(const void* data, size_t size)
    {
        // A child that ended early must not kill the writer with SIGPIPE.
        struct sigaction ignore = {}, old = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        const char* p = static_cast<const char*>(data);
        bool ok = fd_ >= 0;
        while (ok && size > 0)
        {
            const ssize_t n = ::write(fd_, p, size);
            if (n > 0)
                p += n, size -= size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                ok = false;
        }
        sigaction(SIGPIPE, &old, nullptr);
        return ok;
    }

    // Closes the child's input and waits for it: its exit status as run() gives it.
    int finish()
    {
        if (fd_ >= 0)
            close(fd_), fd_ = -1;
        if (pid_ >= 0)
            status_ = detail::waitFor(pid_), pid_ = -1;
        return status_;
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
};

// A child kept running beside the test (a program under test, a display server): started with
// the caller's environment plus the given "NAME=value" entries (which replace the same names),
// waited for with a deadline, signalled by its pid. With Output::Capture its standard output is
// read a line at a time (readLine); otherwise it goes to /dev/null, as does standard error unless
// the mode is Inherit. The destructor kills and reaps a child still running, so a failing test
// leaves nothing behind.
class ChildProcess
{
public:
    ChildProcess(const Argv& argv, const std::vector<std::string>& environment, Output mode = Output::Discard)
    {
        std::vector<std::string> entries = environment;
        for (char** e = environ; *e; ++e)
        {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& given : environment)
                replaced = replaced || given.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced)
                entries.push_back(entry);
        }
        std::vector<char*> envp = detail::pointers(entries);
        std::vector<char*> args = detail::pointers(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        int fds[2] = { -1, -1 };
        if (mode == Output::Capture && pipe2(fds, O_CLOEXEC) == 0)
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        else if (mode != Output::Inherit)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (mode != Output::Inherit)
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (argv.empty() || posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0)
            close(fds[1]);
        output_ = fds[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (output_ >= 0)
            close(output_);
        if (pid_ > 0 && !exited_)
        {
            ::kill(pid_, SIGKILL);
            detail::waitFor(pid_);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool signal(int number) const { return pid_ > 0 && !exited_ && ::kill(pid_, number) == 0; }

    // Whether it ended within the time; its status (as run() gives it) in status().
    bool waitFor(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && !exited_)
        {
            int raw = 0;
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_)
            {
                exited_ = true;
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
                break;
            }
            if (done < 0 && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exited_;
    }
    int status() const { return status_; }

    // The next line of a captured output, without its newline; empty at the end of the output or
    // when none came within the time.
    std::string readLine(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            const size_t newline = pending_.find('\n');
            if (newline != std::string::npos)
            {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return line;
            }
            if (!readMore(end))
                return {};
        }
    }

    // What is left of a captured output, up to its end or the time.
    std::string readRest(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (readMore(end))
        {
        }
        return std::exchange(pending_, {});
    }

private:
    int output_ = -1;
    std::string pending_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;

    // Appends what comes before the time to pending_; false once the time is up or the output ended.
    bool readMore(std::chrono::steady_clock::time_point end)
    {
        while (output_ >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{ output_, POLLIN, 0 };
            if (poll(&ready, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(output_, buf, sizeof buf);
            if (n > 0)
            {
                pending_.append(buf, size_t(n));
                return true;
            }
            if (n == 0 || errno != EINTR)
                return false;
        }
        return false;
    }
};

} // namespace zk::testing
