/*
 * Brackets a faked call: begin asks the failure plan for an injected result and returns a Pending,
 * whose destructor moves the finished call into the log. Log and plan each guard their state with
 * their own mutex, and the recorder uses them one after the other. The argText overloads produce
 * argument text in the form that the log stores and the plan's rules search.
 */
#include "video/sources/capture/fake/ZKFakeCallLog.h"

#include <cinttypes>
#include <cstdio>

namespace zk::fake {

std::string Call::text() const
{
    std::string s = object + " " + method + "(" + args + ") -> " + result;
    if (!out.empty())
        s += " [" + out + "]";
    return s;
}

// At least one slot is needed, because record pops the front whenever the size equals the
// capacity, and with 0 it would pop an empty deque.
CallLog::CallLog(size_t capacity_) : capacity(capacity_ == 0 ? 1 : capacity_) {}

void CallLog::record(Call call)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!recording)
        return;
    // Numbers are given under the lock when a call is recorded, so they follow the order of
    // completion, not of begin.
    call.sequence = nextSequence++;
    if (entries.size() == capacity)
    {
        entries.pop_front();
        ++dropped;
    }
    entries.push_back(std::move(call));
}

bool CallLog::matches(const Call& call, std::string_view method, std::string_view object)
{
    if (!method.empty() && call.method != method)
        return false;
    // A plain prefix test, so "card1" also selects "card10"; substr clamps when the name is
    // shorter than the prefix.
    return object.empty() || std::string_view(call.object).substr(0, object.size()) == object;
}

std::vector<Call> CallLog::calls(std::string_view method, std::string_view object) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Call> out;
    for (const auto& c : entries)
        if (matches(c, method, object))
            out.push_back(c);
    return out;
}

std::vector<std::string> CallLog::args(std::string_view method, std::string_view object) const
{
    std::vector<std::string> out;
    // calls returns copies made under its own lock, so moving from them leaves the log intact;
    // locking here as well would deadlock.
    for (auto& c : calls(method, object))
        out.push_back(std::move(c.args));
    return out;
}

size_t CallLog::count(std::string_view method, std::string_view object) const
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& c : entries)
        n += matches(c, method, object) ? 1 : 0;
    return n;
}

std::vector<std::string> CallLog::lines(std::string_view method, std::string_view object) const
{
    std::vector<std::string> out;
    for (const auto& c : calls(method, object))
        out.push_back(c.text());
    return out;
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    // nextSequence is kept, so numbers go on rising across a clear.
    entries.clear();
    dropped = 0;
}

void CallLog::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    recording = on;
}

uint64_t CallLog::droppedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return dropped;
}

void FailurePlan::fail(std::string method, int64_t result, int times, std::string object, std::string argsContaining)
{
    // A stored 0 would never count down in take and would act like forever.
    if (times == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    rules.push_back(Rule{ std::move(method), std::move(object), std::move(argsContaining), result, times });
}

void FailurePlan::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    rules.clear();
}

size_t FailurePlan::armedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return rules.size();
}

std::optional<int64_t> FailurePlan::take(std::string_view object, std::string_view method, std::string_view args)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = rules.begin(); it != rules.end(); ++it)
    {
        if (it->method != method)
            continue;
        if (!it->object.empty() && object.substr(0, it->object.size()) != it->object)
            continue;
        if (!it->argsContaining.empty() && args.find(it->argsContaining) == std::string_view::npos)
            continue;
        // Copied first, since erase destroys the rule. With times 2, remaining goes to 1, then to
        // 0 and the rule is gone; a negative count is never decremented.
        const int64_t result = it->result;
        if (it->remaining > 0 && --it->remaining == 0)
            rules.erase(it);
        return result;
    }
    return std::nullopt;
}

std::string argText(FourCCArg v)
{
    // High byte first: 0x48693530 gives 'Hi50'.
    char c[4] = { char(v.value >> 24), char(v.value >> 16), char(v.value >> 8), char(v.value) };
    bool printable = true;
    for (char ch : c)
        printable = printable && ch >= 0x20 && ch < 0x7F;
    if (!printable)
        return argText(HexArg{ v.value });
    return std::string("'") + std::string(c, 4) + "'";
}

std::string argText(HexArg v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%" PRIX64, v.value);
    return buf;
}

std::string argText(bool v)
{
    return v ? "true" : "false";
}

std::string argText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string argText(const std::string& v)
{
    return v;
}

std::string argText(const char* v)
{
    return v ? std::string(v) : std::string("null");
}

CallRecorder::Pending::Pending(CallRecorder& recorder, Call c, std::optional<int64_t> injected_, bool keep_)
    : owner(recorder), call(std::move(c)), failure(injected_), keep(keep_)
{
}

CallRecorder::Pending::~Pending()
{
    if (!keep)
        return;
    // A call that ended without a result text still gets a word in the log.
    if (call.result.empty())
        call.result = failure ? "failed" : "done";
    owner.callLog.record(std::move(call));
}

CallRecorder::Pending CallRecorder::begin(std::string_view object, std::string_view method, std::string args, bool keep)
{
    // Must precede the move of args, which the rules search. A matching rule is used up even when
    // keep is false.
    auto injected = plan.take(object, method, args);
    Call c;
    c.object = std::string(object);
    c.method = std::string(method);
    c.args = std::move(args);
    // Pending cannot be moved, so it has to be returned as a temporary built directly in the
    // caller's place.
    return Pending(*this, std::move(c), injected, keep);
}

} // namespace zk::fake
