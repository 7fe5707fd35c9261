/*
 * Starts other programs with posix_spawnp and lets them run on, while a detached thread for each
 * child collects its exit status. Callers enter through launch(), which hands the arguments to the
 * strategy kept by processLauncher() when one is set and otherwise to launchProcess().
 */
#include "qn/app/QNProcessLauncher.h"

#include "core/ZKLogger.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace qn {

LaunchResult launchProcess(const std::vector<std::string>& arguments)
{
    LaunchResult result;
    if (arguments.empty() || arguments.front().empty())
    {
        result.error = "no program given";
        zk::logPrint(zk::WARNING, "Launcher: %s.", result.error.c_str());
        return result;
    }
    std::vector<char*> argv;
    // The extra slot holds the terminating null, so two arguments give three pointers. They point
    // into the caller's strings, which must stay unchanged until the spawn returns.
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    // glibc's posix_spawn reports a failed exec through its result.
    const int rc = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
    {
        result.error = std::strerror(rc);
        zk::logPrint(zk::WARNING, "Launcher: cannot start %s: %s.", arguments.front().c_str(), result.error.c_str());
        return result;
    }
    // Nobody waits for a started application: a thread of its own reaps it when it ends.
    std::thread([child] {
        int status = 0;
        // A signal can interrupt the wait with EINTR, so it is repeated; without this thread the
        // ended child would stay a zombie.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    result.started = true;
    return result;
}

zk::Strategy<LaunchResult(const std::vector<std::string>&)>& processLauncher()
{
    static zk::Strategy<LaunchResult(const std::vector<std::string>&)> strategy;
    return strategy;
}

LaunchResult launch(const std::vector<std::string>& arguments)
{
    auto& seam = processLauncher();
    if (seam)
        return seam(arguments);
    return launchProcess(arguments);
}

} // namespace qn
