// A process for the crash-reporting tests: "crash segv|abort [--no-attributes] [--no-log]" starts
// the crash reporting as the application does and then crashes; "start" does what the next start
// does before its logger opens, and exits.

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNTarnel.h"

#include "qn/app/QNCrashReporting.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    else
        std::abort();
    return 1;
}
