/*
 * Opens the X display and sends it faked pointer and key events. The display is kept only if it
 * opens and has XTest, so callers check isOpen() before sending.
 */
#include "XTestDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace qntest {

XTestDisplay::XTestDisplay()
{
    if (!std::getenv("DISPLAY"))
    {
        reason = "no DISPLAY: the test needs an X display (Xvfb)";
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d)
    {
        reason = "the X display named by DISPLAY does not open";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
    {
        // Closed here because the destructor closes only what was stored in the member.
        XCloseDisplay(d);
        reason = "the X display has no XTest extension";
        return;
    }
    display = d;
}

XTestDisplay::~XTestDisplay()
{
    if (display)
        XCloseDisplay(static_cast<Display*>(display));
}

void XTestDisplay::movePointer(int x, int y)
{
    Display* d = static_cast<Display*>(display);
    // Screen -1 means the one the pointer is on; the last 0 is no delay.
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
}

void XTestDisplay::key(unsigned long keysym, bool pressed)
{
    Display* d = static_cast<Display*>(display);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), pressed ? True : False, 0);
    XSync(d, False);
}

} // namespace qntest
