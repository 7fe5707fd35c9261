// A process for the crash-reporting tests: "crash segv|abort|overflow-engine|overflow-juce
// [--no-attributes] [--no-log]" starts the crash reporting as the application does and then
// crashes (the overflows run out of stack on an engine thread or a JUCE thread); "start" does what
// the next start does before its logger opens, and exits; "stacks" prints, for an engine thread
// and a JUCE thread started after the crash reporting, the alternate signal stack the thread ran
// with ("engine 262144" or "engine none") and whether it was freed when the thread ended
// ("freed" or "kept").

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNTarnel.h"

#include "qn/app/QNCrashReporting.h"

#include "core/threads/ZKThread.h"

#include <juce_events/juce_events.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

bool has(int argc, char** argv, const char* word)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0)
            return true;
    return false;
}

// Through a volatile pointer, so the compiler keeps the faulting write; not null, which the
// undefined-behaviour checks would stop before the fault.
int* volatile nowhere = reinterpret_cast<int*>(uintptr_t{ 16 });

// Never reached; read through a volatile so the compiler cannot tell the recursion is endless.
volatile int deepest = INT_MAX;

// Deeper until the stack runs out: each frame keeps a page of its own, read after the call.
int descend(int depth)
{
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    page[sizeof(page) - 1] = 1;
    if (depth == deepest)
        return 0;
    return descend(depth + 1) + page[0] + page[sizeof(page) - 1];
}

class EngineThread : public zk::Thread
{
public:
    explicit EngineThread(std::function<void()> body) : zk::Thread("child worker"), body(std::move(body)) {}
    ~EngineThread() override { stopThreadNow(); }
    void run() override { body(); }

private:
    std::function<void()> body;
};

class JuceThread : public juce::Thread
{
public:
    explicit JuceThread(std::function<void()> body) : juce::Thread("child worker"), body(std::move(body)) {}
    ~JuceThread() override { stopThread(-1); }
    void run() override { body(); }

private:
    std::function<void()> body;
};

// Runs body on a thread of the kind named and waits for it to end.
void onThread(const std::string& kind, std::function<void()> body)
{
    if (kind == "engine")
    {
        // The destructor waits for the run to return.
        EngineThread thread(std::move(body));
        thread.startThread();
    }
    else
    {
        JuceThread thread(std::move(body));
        thread.startThread();
        thread.waitForThreadToExit(-1);
    }
}

// What the stacks mode prints about one kind of thread.
void reportStack(const char* kind)
{
    stack_t seen = {};
    bool enabled = false;
    onThread(kind, [&] { enabled = sigaltstack(nullptr, &seen) == 0 && !(seen.ss_flags & SS_DISABLE); });
    if (!enabled)
    {
        std::printf("%s none\n", kind);
        return;
    }
    // Gone from the address space once the thread has ended.
    const long page = sysconf(_SC_PAGESIZE);
    const bool freed = msync(seen.ss_sp, static_cast<size_t>(page), MS_ASYNC) != 0;
    std::printf("%s %zu %s\n", kind, seen.ss_size, freed ? "freed" : "kept");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    juce::ScopedJuceInitialiser_GUI juce;
    qn::CrashReporting reporting("Tarnel", "test", tarnel::crashAttributes);
    if (std::strcmp(argv[1], "start") == 0)
    {
        reporting.collectAfterCrash(tarnel::Application::getLogFile());
        return 0;
    }
    if (std::strcmp(argv[1], "stacks") == 0)
    {
        reportStack("engine");
        reportStack("juce");
        std::fflush(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "crash") != 0 || argc < 3)
        return 2;
    if (!has(argc, argv, "--no-attributes"))
    {
        tarnel::Tarnel::fillSystemAttributes();
        tarnel::Tarnel::fillGpuAttributes();
        reporting.attributesChanged();
    }
    if (!has(argc, argv, "--no-log"))
    {
        tarnel::Application::createLogger();
        juce::Logger::writeToLog("The child is about to crash.");
        reporting.setFileLogging(true);
    }
    if (std::strcmp(argv[2], "segv") == 0)
        *nowhere = 1;
    else if (std::strncmp(argv[2], "overflow-", 9) == 0)
        onThread(argv[2] + 9, [] { descend(0); });
    else
        std::abort();
    return 1;
}
