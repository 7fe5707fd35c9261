#pragma once

#include "core/signals/ZKStrategy.h"

#include <string>
#include <vector>

namespace qn {

// The outcome of starting a program: started, or the reason it did not.
struct LaunchResult
{
    bool started = false;
    std::string error;
};

// Starts a program with an argument vector, never through a shell: each argument reaches the
// program byte for byte. A first argument without "/" is looked up on PATH. The child runs on
// by itself and is reaped when it ends. Failures (no such program, exec refused) are logged and
// returned. Message thread or any other.
LaunchResult launchProcess(const std::vector<std::string>& arguments);

// The seam every caller goes through; tests install a recorder here. Unset, launchProcess runs.
zk::Strategy<LaunchResult(const std::vector<std::string>&)>& processLauncher();

// Starts through the seam when it is set, else with launchProcess.
LaunchResult launch(const std::vector<std::string>& arguments);

} // namespace qn
