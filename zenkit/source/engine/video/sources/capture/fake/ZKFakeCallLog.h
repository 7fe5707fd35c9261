#pragma once

// The record that the fake capture cards keep of every call made to them, and the plan by which
// tests make chosen calls fail. Both are shared by every object of one fake system and may be
// used from any thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zk::fake {

// One call as the fake saw it: which object, which method, the arguments and the result, each
// already turned into text ("card0.output", "ScheduleVideoFrame", "frame#3, 0, 1000, 25000",
// "S_OK").
struct Call
{
    uint64_t sequence = 0;
    std::string object;
    std::string method;
    std::string args;
    std::string result;
    // What the call handed back through its out-parameters, when the fake notes it ("1920x1080").
    std::string out;

    // "card0.output ScheduleVideoFrame(frame#3, 0, 1000, 25000) -> S_OK", then " [out]" if any
    std::string text() const;
};

class CallLog
{
public:
    // Keeps the newest entries up to the capacity; older ones are dropped and counted.
    explicit CallLog(size_t capacity = 200000);

    void record(Call call);

    // Snapshots. An empty method or object matches everything; an object matches by prefix, so
    // "card0" selects every object of that card.
    std::vector<Call> calls(std::string_view method = {}, std::string_view object = {}) const;
    std::vector<std::string> args(std::string_view method, std::string_view object = {}) const;
    size_t count(std::string_view method, std::string_view object = {}) const;
    std::vector<std::string> lines(std::string_view method = {}, std::string_view object = {}) const;

    void clear();
    // Off: calls are neither kept nor counted (benchmarks).
    void setRecording(bool on);
    uint64_t droppedCount() const;

private:
    static bool matches(const Call& call, std::string_view method, std::string_view object);

    mutable std::mutex mutex;
    std::deque<Call> entries;
    size_t capacity;
    uint64_t nextSequence = 1;
    uint64_t dropped = 0;
    bool recording = true;
};

// Calls a test wants to fail. A rule names a method and optionally an object prefix and a text
// that the call's arguments must contain; it fires a number of times (or for ever) and makes
// the call return the rule's result (an HRESULT for the DeckLink fake, 0 for "false" on the
// NTV2 fake) without doing its work.
class FailurePlan
{
public:
    static constexpr int forever = -1;

    void fail(std::string method, int64_t result, int times = 1, std::string object = {},
              std::string argsContaining = {});
    void failAlways(std::string method, int64_t result, std::string object = {}, std::string argsContaining = {})
    {
        fail(std::move(method), result, forever, std::move(object), std::move(argsContaining));
    }
    void clear();
    // Rules still armed (a rule with times left, or a forever rule).
    size_t armedCount() const;

    // The result of the first armed rule that matches, which is used up once.
    std::optional<int64_t> take(std::string_view object, std::string_view method, std::string_view args);

private:
    struct Rule
    {
        std::string method, object, argsContaining;
        int64_t result = 0;
        int remaining = 1;
    };
    mutable std::mutex mutex;
    std::vector<Rule> rules;
};

// Text of call arguments: numbers in decimal, FourCC codes quoted ('Hi50'), flags as words.
struct FourCCArg
{
    uint32_t value;
};
struct HexArg
{
    uint64_t value;
};
std::string argText(FourCCArg v);
std::string argText(HexArg v);
std::string argText(bool v);
std::string argText(double v);
std::string argText(const std::string& v);
std::string argText(const char* v);
template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
std::string argText(T v)
{
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<int64_t>(v));
    else if constexpr (std::is_signed_v<T>)
        return std::to_string(static_cast<int64_t>(v));
    else
        return std::to_string(static_cast<uint64_t>(v));
}

template <typename... A>
std::string argsText(const A&... a)
{
    std::string out;
    ((out += (out.empty() ? "" : ", ") + argText(a)), ...);
    return out;
}

// The log and the failure plan of one fake system, and the bracket every fake call goes through:
//
//     auto call = recorder.begin(name, "StartStreams");
//     if (auto injected = call.injected())
//         return call.hresult(HRESULT(*injected));
//     ...
//     return call.hresult(S_OK);
class CallRecorder
{
public:
    class Pending
    {
    public:
        Pending(CallRecorder& recorder, Call call, std::optional<int64_t> injected, bool keep);
        Pending(Pending&&) = delete;
        ~Pending();

        // The failure the plan chose for this call, if any.
        std::optional<int64_t> injected() const { return failure; }
        // Records the result and hands it back.
        template <typename T>
        T returns(T value, std::string text)
        {
            call.result = std::move(text);
            return value;
        }
        bool ok(bool value) { return returns(value, value ? "true" : "false"); }
        // Notes what the call answered through its out-parameters.
        void answer(std::string text) { call.out = std::move(text); }

    private:
        CallRecorder& owner;
        Call call;
        std::optional<int64_t> failure;
        bool keep;
    };

    // keep false: the failure plan applies, but the call is not logged (frequent polling calls).
    Pending begin(std::string_view object, std::string_view method, std::string args = {}, bool keep = true);

    CallLog& log() { return callLog; }
    FailurePlan& failures() { return plan; }

private:
    CallLog callLog;
    FailurePlan plan;
};

} // namespace zk::fake
