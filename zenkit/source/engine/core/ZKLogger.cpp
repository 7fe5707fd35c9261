#include "core/ZKLogger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zk {

std::atomic<LogPrintHook> logPrintHook{ nullptr };

Logger& Logger::Instance(LogType)
{
    // Only log type 0 exists; a function-local static gives thread-safe one-time creation.
    static Logger instance;
    return instance;
}

void Logger::SetPrintHook(LogPrintHook hook)
{
    logPrintHook.store(hook, std::memory_order_release);
}

void Logger::Indent()
{
    indentLevel.fetch_add(1, std::memory_order_relaxed);
}

void Logger::Unindent()
{
    uint32_t level = indentLevel.load(std::memory_order_relaxed);
    while (level > 0 && !indentLevel.compare_exchange_weak(level, level - 1, std::memory_order_relaxed))
    {
    }
}

const char* Logger::prefixFor(uint32_t type)
{
    switch (type)
    {
    case INFO: return "   INFO: ";
    case WARNING: return "WARNING: ";
    case ERROR: return "  ERROR: ";
    case DEBUG: return "  DEBUG: ";
    default: return "UNKNOWN: ";
    }
}

void Logger::Print(uint32_t type, const char* text)
{
    if (!passes(type))
        return;
    const LogPrintHook hook = logPrintHook.load(std::memory_order_acquire);
    std::string line(prefixFor(type));
    line.append(4u * static_cast<size_t>(GetIndentLevel()), ' ');
    line.append(text ? text : "");
    if (hook)
        hook(line.c_str());
}

void Logger::OutputMessage(const char* text)
{
    if (const LogPrintHook hook = logPrintHook.load(std::memory_order_acquire))
        hook(text ? text : "");
}

void logPrint(uint32_t type, const char* format, ...)
{
    Logger& logger = Logger::Instance(LOG_DEFAULT);
    if (!logger.passes(type))
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    logger.Print(type, static_cast<const char*>(buffer));
}

void debugPrint(const std::string& text)
{
    Logger::Instance(LOG_DEFAULT).Print(DEBUG, text.c_str());
}

} // namespace zk
