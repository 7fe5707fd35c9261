/*
 * Paces frames with one lock and one condition variable. requestFrame, setRunning and stop change
 * a flag under the lock and then wake the pacing thread, which sleeps in waitForDueFrame.
 * takeDueFrame decides whether a frame is due and moves lastFrame on, while nextDue only looks.
 * Nothing clears the stop flag, so a stopped pacer stays stopped. displayRefreshRate asks XRandR
 * for a rate; its 0 for an unknown one becomes 60 Hz in the constructor.
 */
#include "tarnel/shell/render/TNFramePacer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

namespace tarnel {

namespace {

double usableRate(double hz)
{
    // The period is one divided by the rate, so zero, negative, infinite and NaN rates are
    // replaced.
    return hz > 0.0 && std::isfinite(hz) ? hz : 60.0;
}

} // namespace

FramePacer::FramePacer(double refreshHz)
    : refreshRate(usableRate(refreshHz)),
      framePeriod(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / refreshRate)))
{
}

void FramePacer::requestFrame()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        requested = true;
    }
    changed.notify_all();
}

void FramePacer::setRunning(bool on)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        running = on;
    }
    changed.notify_all();
}

bool FramePacer::isRunning() const
{
    std::lock_guard<std::mutex> hold(lock);
    return running;
}

FramePacer::Clock::time_point FramePacer::nextDue() const
{
    std::lock_guard<std::mutex> hold(lock);
    if (!requested && !running)
        return Clock::time_point::max();
    // Before the first frame lastFrame means nothing, so the earliest time stands for "at once".
    return anyFrame ? lastFrame + framePeriod : Clock::time_point::min();
}

bool FramePacer::takeDueFrame(Clock::time_point now)
{
    std::lock_guard<std::mutex> hold(lock);
    if (!requested && !running)
        return false;
    if (anyFrame && now < lastFrame + framePeriod)
        return false;
    // On the grid while frames follow each other; after a pause (or a late wake of more than a
    // period) the grid starts again at now.
    const Clock::time_point onGrid = lastFrame + framePeriod;
    // With a period of 16 ms and the last frame at 100, a wake at 119 records 116, so the next is
    // due at 132 and not 135. A wake at 140 is 24 past the grid and records 140.
    lastFrame = anyFrame && now - onGrid < framePeriod ? onGrid : now;
    anyFrame = true;
    requested = false;
    return true;
}

bool FramePacer::waitForDueFrame()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;)
    {
        if (stopping)
            return false;
        if (!requested && !running)
        {
            if (!idleCheck)
            {
                changed.wait(hold);
                continue;
            }
            // The flags are tested again after the timeout, as a request or a stop may have
            // arrived before the lock was regained.
            if (changed.wait_for(hold, idleInterval) == std::cv_status::timeout && !requested && !running &&
                !stopping)
            {
                // The check runs unlocked, so it may itself request a frame, and a slow one does
                // not hold up other threads.
                hold.unlock();
                const bool work = idleCheck();
                hold.lock();
                requested = requested || work;
            }
            continue;
        }
        const Clock::time_point due = anyFrame ? lastFrame + framePeriod : Clock::now();
        if (Clock::now() < due)
        {
            changed.wait_until(hold, due);
            continue;
        }
        // takeDueFrame locks the same non-recursive mutex, so it must be free here. The state may
        // change in between, for instance by setRunning(false); an untaken frame goes round the
        // loop again.
        hold.unlock();
        const bool taken = takeDueFrame(Clock::now());
        hold.lock();
        if (taken)
            return true;
    }
}

void FramePacer::setIdleCheck(std::function<bool()> check, Clock::duration interval)
{
    std::lock_guard<std::mutex> hold(lock);
    idleCheck = std::move(check);
    idleInterval = interval;
}

void FramePacer::stop()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    changed.notify_all();
}

double displayRefreshRate(const char* displayName)
{
    ::Display* display = XOpenDisplay(displayName);
    if (!display)
        return 0.0;
    double rate = 0.0;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase))
    {
        const ::Window root = DefaultRootWindow(display);
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root))
        {
            auto rateOfOutput = [&](RROutput output) {
                double hz = 0.0;
                XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
                if (!info)
                    return hz;
                // An output without a CRTC is not lit and keeps the rate 0.
                if (info->crtc)
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc))
                    {
                        for (int m = 0; m < resources->nmode; ++m)
                        {
                            const XRRModeInfo& mode = resources->modes[m];
                            // Pixel clock over total pixels per frame, blanking included:
                            // 148500000 / (2200 * 1125) is 60 Hz.
                            if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
                                hz = double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                XRRFreeOutputInfo(info);
                return hz;
            };
            if (const RROutput primary = XRRGetOutputPrimary(display, root))
                rate = rateOfOutput(primary);
            // Runs only if the primary output gave no rate, and ends at the first output that
            // gives one.
            for (int o = 0; rate <= 0.0 && o < resources->noutput; ++o)
                rate = rateOfOutput(resources->outputs[o]);
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(display);
    return rate;
}

} // namespace tarnel
