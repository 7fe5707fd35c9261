#pragma once

// A watchdog for tests of code that could hang: past its limit it prints every thread's stack (gdb
// attached to this process, started directly without a shell) and aborts, so the hang shows where
// it stopped instead of running into the test runner's timeout.

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace zktest {

// Every thread's stack, printed by gdb attached to this process (no shell: gdb is started
// directly). False when gdb could not be started.
inline bool printAllStacks()
{
    // Where Yama restricts ptrace, a child may attach only when the parent allows it.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    std::array<const char*, 10> args{ "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "set pagination off", "-ex",
                                      "thread apply all bt", nullptr };
    pid_t child = 0;
    if (posix_spawnp(&child, "gdb", nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Aborts the process, after printing every thread's stack, unless disarmed within the limit.
class HangWatchdog
{
public:
    HangWatchdog(std::chrono::seconds limit, std::string what) : description(std::move(what))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        watcher = std::thread([this, deadline, limit] {
            std::unique_lock<std::mutex> lock(mutex);
            if (wake.wait_until(lock, deadline, [this] { return done; }))
                return;
            std::fprintf(stderr, "\n%s did not finish within %lld s; every thread's stack follows.\n",
                         description.c_str(), static_cast<long long>(limit.count()));
            std::fflush(stderr);
            if (!printAllStacks())
                std::fprintf(stderr, "(gdb could not be started: no stacks)\n");
            std::fflush(stdout);
            std::abort();
        });
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        watcher.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    std::string description;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;
};

} // namespace zktest
