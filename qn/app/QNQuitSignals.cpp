/*
 * Carries signals to the message thread, tests whether an X server can be reached, and hooks
 * Xlib's I/O error handler. A signal travels from onSignal() as one byte through the descriptor in
 * signalPipe to drain(), which passes it to the object's handler. For a lost X connection,
 * onXServerLost() runs the function that setXServerLostHandler() stored under lostLock.
 */
#include "qn/app/QNQuitSignals.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qn {

namespace {

std::atomic<int> signalPipe{ -1 };

void onSignal(int number)
{
    // Only what is safe in a handler: one write, errno kept for the code it interrupted.
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0)
    {
        const unsigned char byte = static_cast<unsigned char>(number);
        // The pipe does not block, so when it is full the byte is dropped instead of hanging the
        // interrupted thread.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(Handler h, std::initializer_list<int> signals) : handler(std::move(h))
{
    int fds[2] = { -1, -1 };
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];
    // Published before the signals are hooked, so the very first one already finds a pipe to write
    // to.
    signalPipe.store(writeEnd);
    juce::LinuxEventLoop::registerFdCallback(readEnd, [this](int) { drain(); });
    for (int number : signals)
    {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction old {};
        if (::sigaction(number, &action, &old) == 0)
            previous.emplace_back(number, old);
    }
}

QuitSignals::~QuitSignals()
{
    // Going backwards matters when a number was listed twice: its second entry holds onSignal and
    // its first the original, which is thus restored last.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it)
        ::sigaction(it->first, &it->second, nullptr);
    if (readEnd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    signalPipe.store(-1);
    ::close(writeEnd);
    ::close(readEnd);
}

void QuitSignals::drain()
{
    unsigned char bytes[64];
    for (;;)
    {
        // With 70 bytes waiting, the reads give 64, then 6, then an error for the empty pipe,
        // which ends the loop.
        const ssize_t got = ::read(readEnd, bytes, sizeof bytes);
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            if (handler)
                handler(bytes[i]);
    }
}

std::string whyNoXDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "DISPLAY is not set";
    ::Display* display = XOpenDisplay(name);
    if (!display)
        return std::string("no X server answers at DISPLAY ") + name;
    XCloseDisplay(display);
    return {};
}

namespace {

std::mutex lostLock;
std::function<void()> lostHandler;
XIOErrorHandler passedOn = nullptr;
std::atomic<bool> lostOnce{ false };

int onXServerLost(::Display* display)
{
    if (!lostOnce.exchange(true))
    {
        std::function<void()> run;
        {
            std::lock_guard<std::mutex> hold(lostLock);
            // Copied so that the function runs without the lock and may itself call
            // setXServerLostHandler().
            run = lostHandler;
        }
        if (run)
        {
            run();
            // Xlib ends the process with exit() once this returns, and exit() runs the static
            // destructors while the program's threads still use what they destroy: with the
            // settings saved, end at once instead.
            std::_Exit(1);
        }
    }
    return passedOn ? passedOn(display) : 0;
}

} // namespace

void setXServerLostHandler(std::function<void()> onLost)
{
    std::lock_guard<std::mutex> hold(lostLock);
    const bool install = onLost && !lostHandler;
    const bool remove = !onLost && lostHandler;
    lostHandler = std::move(onLost);
    if (install)
    {
        passedOn = XSetIOErrorHandler(onXServerLost);
        // Passing on to itself would make onXServerLost() recurse without end.
        if (passedOn == onXServerLost)
            passedOn = nullptr;
    }
    else if (remove)
    {
        XSetIOErrorHandler(passedOn);
        passedOn = nullptr;
    }
}

} // namespace qn
