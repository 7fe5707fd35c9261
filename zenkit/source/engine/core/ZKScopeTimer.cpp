#include "core/ZKScopeTimer.h"

#include "animation/ZKTime.h"
#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"

namespace zk {

ScopeTimer::ScopeTimer(const std::string& timerName, TimeUnits timeUnits)
    : name(timerName), units(timeUnits), running(true), startTime(getTickCount())
{
}

ScopeTimer::~ScopeTimer()
{
    stop();
    // The name may hold a percent sign: the line goes out as plain text.
    logPrint(INFO, "%s", formatReport(name, units, timeTaken).c_str());
}

void ScopeTimer::start()
{
    startTime = getTickCount();
    running = true;
}

void ScopeTimer::stop()
{
    if (!running)
        return;
    timeTaken += getTickCount() - startTime;
    running = false;
}

float ScopeTimer::getTimeTaken() const
{
    return static_cast<float>(timeTaken);
}

std::string ScopeTimer::formatReport(const std::string& timerName, uint32_t timeUnits, double ms)
{
    double value = ms;
    const char* unitWord = "";
    switch (timeUnits)
    {
    case SECONDS:
        value = ms / 1000.0;
        unitWord = " seconds";
        break;
    case MILLISECONDS:
        unitWord = " milliseconds";
        break;
    case MICROSECONDS:
        value = ms * 1000.0;
        unitWord = " microseconds";
        break;
    default:
        break;
    }
    return timerName + floatToString(static_cast<float>(value), 5) + unitWord;
}

} // namespace zk
