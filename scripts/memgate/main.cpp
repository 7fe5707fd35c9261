// zk-memgate: the build's compiler and linker launcher. It holds each command back while the
// machine lacks the memory the command will take (MemGate.h), then becomes the command.
//
// Usage: zk-memgate [--mb N] [--ccache PATH] command [argument...]
//   --mb N         what the command needs, in megabytes (default: ZK_MEMGATE_MB, else 1024)
//   --ccache PATH  run the command through ccache, which calls the gate back only when it has to
//                  compile: a cache hit takes little memory and never waits
// Environment: ZK_MEMGATE=0 runs every command at once; ZK_MEMGATE_MB, ZK_MEMGATE_RESERVE_MB
// (default 2048), ZK_MEMGATE_MAX_WAIT (seconds, default 900), ZK_MEMGATE_DIR (the registry every
// build of the machine shares, default /tmp/zk-memgate), ZK_MEMGATE_MEMINFO (default /proc/meminfo),
// ZK_MEMGATE_LOG_AFTER (seconds of waiting worth a line, default 10).

#include "MemGate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zk-memgate [--mb N] [--ccache PATH] command [argument...]\n");
    return 2;
}

bool parseNumber(const char* text, double low, double high, double& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

// A setting from the environment; a value it cannot read is said once and the default kept.
template <class T>
void fromEnvironment(const char* name, double low, double high, T& value)
{
    const char* text = std::getenv(name);
    double v = 0;
    if (!text)
        return;
    if (parseNumber(text, low, high, v))
        value = T(v);
    else
        std::fprintf(stderr, "zk-memgate: %s=%s is not a number from %g to %g; keeping %g\n", name, text, low, high,
                     double(value));
}

// The object a compile writes, else its first source, else the program: what a log line names.
std::string nameOf(char** command)
{
    const char* source = nullptr;
    for (char** a = command; *a; ++a)
    {
        if (std::strcmp(*a, "-o") == 0 && a[1])
            return a[1];
        const std::string_view arg = *a;
        for (const std::string_view end : { ".cpp", ".cc", ".cxx", ".c" })
            if (!source && arg.size() > end.size() && arg.substr(arg.size() - end.size()) == end)
                source = *a;
    }
    return source ? source : command[0];
}

int run(char** command)
{
    ::execvp(command[0], command);
    std::fprintf(stderr, "zk-memgate: cannot run %s: %s\n", command[0], std::strerror(errno));
    return 127;
}

} // namespace

int main(int argc, char** argv)
{
    zk::memgate::Settings settings;
    fromEnvironment("ZK_MEMGATE_MB", 1, 1 << 20, settings.needMb);
    const char* ccache = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i)
    {
        double mb = 0;
        if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc && parseNumber(argv[i + 1], 1, 1 << 20, mb))
            settings.needMb = int64_t(mb), ++i;
        else if (std::strcmp(argv[i], "--ccache") == 0 && i + 1 < argc)
            ccache = argv[++i];
        else
            return usage();
    }
    if (i >= argc)
        return usage();
    char** command = argv + i;

    const char* off = std::getenv("ZK_MEMGATE");
    const bool gated = !off || (std::strcmp(off, "0") != 0 && std::strcmp(off, "off") != 0);
    if (ccache)
    {
        // ccache runs its prefix command only for a real compile, before the compiler.
        if (gated)
        {
            char self[PATH_MAX];
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0)
            {
                self[n] = '\0';
                std::string prefix = self;
                if (const char* before = std::getenv("CCACHE_PREFIX"); before && *before)
                    prefix += std::string(" ") + before;
                ::setenv("CCACHE_PREFIX", prefix.c_str(), 1);
                ::setenv("ZK_MEMGATE_MB", std::to_string(settings.needMb).c_str(), 1);
                // ccache keeps what the compiler writes to standard error and shows it again on
                // every hit: the gate's line goes to the build's own standard error instead.
                const int log = ::fcntl(2, F_DUPFD, 10);
                if (log >= 0)
                    ::setenv("ZK_MEMGATE_LOG_FD", std::to_string(log).c_str(), 1);
            }
        }
        std::vector<char*> through{ const_cast<char*>(ccache) };
        through.insert(through.end(), command, argv + argc + 1);
        return run(through.data());
    }
    if (!gated)
        return run(command);

    fromEnvironment("ZK_MEMGATE_RESERVE_MB", 0, 1 << 20, settings.reserveMb);
    fromEnvironment("ZK_MEMGATE_FLOOR_MB", 0, 1 << 20, settings.floorMb);
    fromEnvironment("ZK_MEMGATE_MAX_WAIT", 0, 86400, settings.maxWaitSeconds);
    fromEnvironment("ZK_MEMGATE_LOG_AFTER", 0, 86400, settings.logAfterSeconds);
    if (const char* dir = std::getenv("ZK_MEMGATE_DIR"); dir && *dir)
        settings.registry = dir;
    if (const char* meminfo = std::getenv("ZK_MEMGATE_MEMINFO"); meminfo && *meminfo)
        settings.meminfo = meminfo;

    int log = 2;
    if (const char* fd = std::getenv("ZK_MEMGATE_LOG_FD"))
    {
        double n = 0;
        if (parseNumber(fd, 3, 1 << 20, n) && ::fcntl(int(n), F_GETFD) >= 0)
            log = int(n);
        ::unsetenv("ZK_MEMGATE_LOG_FD");
    }
    const zk::memgate::Outcome outcome = zk::memgate::wait(settings, settings.needMb, ::getpid(), nameOf(command));
    if (!outcome.log.empty())
    {
        const std::string line = outcome.log + "\n";
        [[maybe_unused]] const ssize_t n = ::write(log, line.data(), line.size());
    }
    if (log != 2)
        ::close(log);
    return run(command);
}
