#pragma once

// When the main window draws a frame. A frame is due when something it shows has changed (a
// request, a new size, the picture running) and a display period has passed since the last
// frame; while nothing changes no frame is due at all, so a still window costs nothing. Frames
// never come faster than the display's refresh rate.
//
// Any thread may request frames or switch the running state; the pacing thread asks what is due.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnel {

class FramePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // Rates that are not positive give 60 Hz.
    explicit FramePacer(double refreshHz);

    Clock::duration period() const { return framePeriod; }
    double rate() const { return refreshRate; }

    // One more frame, as soon as the period allows.
    void requestFrame();
    // While running, a frame every period (a playing clip, an animation).
    void setRunning(bool running);
    bool isRunning() const;

    // Whether a frame is due at `now`; when it is, it counts as started at `now` (on its period's
    // grid while running, so the rate does not drift below the display's).
    bool takeDueFrame(Clock::time_point now);
    // The next time a frame may be due; time_point::max() while nothing is asked for.
    Clock::time_point nextDue() const;

    // Work that needs a frame although nothing shown changed (the core library's render tasks
    // run in the frame), looked for every `interval` while idle. Set before the pacing thread
    // starts.
    void setIdleCheck(std::function<bool()> check, Clock::duration interval);

    // Waits until a frame is due or stop is asked; true for a due frame. For the pacing thread.
    bool waitForDueFrame();
    void stop();

private:
    const double refreshRate;
    const Clock::duration framePeriod;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool requested = false;
    bool running = false;
    bool stopping = false;
    bool anyFrame = false;
    Clock::time_point lastFrame{};
    std::function<bool()> idleCheck;
    Clock::duration idleInterval{};
};

// The refresh rate of the display's primary output (else its first lit output) from XRandR's
// current mode; 0 when the display has none or cannot be opened. Null names $DISPLAY.
double displayRefreshRate(const char* displayName = nullptr);

} // namespace tarnel
