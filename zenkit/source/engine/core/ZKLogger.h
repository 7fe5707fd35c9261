#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace zk {

// One bit per kind of message; the prefix is chosen by the exact value.
enum MessageType : uint32_t
{
    INFO = 1,
    WARNING = 2,
    ERROR = 4,
    DEBUG = 8,
};

enum LogType : uint32_t
{
    LOG_DEFAULT = 0,
};

using LogPrintHook = void (*)(const char* line);

// Process-wide hook that receives every finished line; null drops lines.
extern std::atomic<LogPrintHook> logPrintHook;

// Writes the values one after another into the stream, with nothing between them.
template <typename First, typename... Rest>
inline void VariadicMessageBuilder(std::ostream& os, First first, const Rest&... rest)
{
    os << first;
    (void)std::initializer_list<int>{ (os << rest, 0)... };
}

class Logger
{
public:
    static Logger& Instance(LogType type = LOG_DEFAULT);

    Logger() = default;
    ~Logger() = default;

    static void SetPrintHook(LogPrintHook hook);

    void SetTypeMask(uint32_t mask) { typeMask.store(mask, std::memory_order_relaxed); }
    uint32_t GetTypeMask() const { return typeMask.load(std::memory_order_relaxed); }
    bool passes(uint32_t type) const { return (type & GetTypeMask()) != 0; }

    void Indent();
    void Unindent();
    uint32_t GetIndentLevel() const { return indentLevel.load(std::memory_order_relaxed); }

    // The one place where lines are made: mask, prefix, indentation, hook.
    void Print(uint32_t type, const char* text);
    void Print(uint32_t type, const std::string& text) { Print(type, text.c_str()); }

    // Typed print: streams the values into one line (bools as words, 3 significant digits).
    template <typename First, typename... Rest>
    void Print(uint32_t type, const First& first, const Rest&... rest)
    {
        if (!passes(type))
            return;
        std::ostringstream os;
        os.setf(std::ios::boolalpha);
        os.precision(3);
        VariadicMessageBuilder(os, first, rest...);
        Print(type, os.str().c_str());
    }

    // Hands text to the hook unchanged: no mask, prefix or indentation.
    void OutputMessage(const char* text);

    static const char* prefixFor(uint32_t type);

private:
    std::atomic<uint32_t> typeMask{ INFO | WARNING | ERROR };
    // Shared by all threads on purpose (a scope on one thread indents the others' lines),
    // atomic so that concurrent scopes are not a data race.
    std::atomic<uint32_t> indentLevel{ 0 };
};

// printf-style line through logger 0 (cut at 4095 characters).
void logPrint(uint32_t type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The printf form is a no-op by design: not even the formatting is done.
template <typename... Args>
inline void debugPrint(const char*, Args&&...)
{
}
void debugPrint(const std::string& text);

// Opening line, one level of indentation for the scope, optional closing line.
class ScopedLog
{
public:
    template <typename... Args>
    ScopedLog(uint32_t type, const Args&... args)
    {
        Logger::Instance(logType).Print(type, args...);
        Logger::Instance(logType).Indent();
    }

    template <typename... Args>
    void EndScope(uint32_t type, const Args&... args)
    {
        Logger::Instance(logType).Unindent();
        active = false;
        Logger::Instance(logType).Print(type, args...);
    }

    ~ScopedLog()
    {
        if (active)
            Logger::Instance(logType).Unindent();
    }

    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    bool isActive() const { return active; }

private:
    LogType logType = LOG_DEFAULT;
    bool active = true;
};

} // namespace zk

// The uniform failure report: "Escaped from error in <function>(<line>): <reason>."
#define ZK_LOG_ESCAPE(functionName, reason) \
    ::zk::logPrint(::zk::ERROR, "Escaped from error in %s(%i): %s.", functionName, __LINE__, reason)
