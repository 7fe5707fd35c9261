#pragma once

namespace zk {

// Code the program runs first thing on every thread it starts, and last as the thread ends: the
// engine's threads (and so the task workers) call these, and hosts hand them on from threads of
// their own (JUCE's). Null hooks run nothing. Set them before the threads they should reach start;
// a thread keeps the end hook it saw at its start paired with its start hook.
using ThreadHook = void (*)();

void setThreadHooks(ThreadHook onStart, ThreadHook onEnd);

// What a thread calls at its start and at its end.
void runThreadStartHook();
void runThreadEndHook();

// Both, for the body of a thread started by other means (std::thread).
class ScopedThreadHooks
{
public:
    ScopedThreadHooks() { runThreadStartHook(); }
    ~ScopedThreadHooks() { runThreadEndHook(); }
    ScopedThreadHooks(const ScopedThreadHooks&) = delete;
    ScopedThreadHooks& operator=(const ScopedThreadHooks&) = delete;
};

} // namespace zk
