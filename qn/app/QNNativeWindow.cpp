/*
 * Turns a window level into the "above" state of an X11 window. setWindowLevel works out the
 * level, records the call under a mutex and opens a short-lived display connection; setAbove then
 * sends a request to the window manager or edits the window's property, depending on whether the
 * window is mapped.
 */
#include "qn/app/QNNativeWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>

namespace qn {

namespace {

// Guards lastCall only; the X11 calls run without it.
std::mutex lastCallLock;
WindowLevelCall lastCall;

int baseLevel(int type)
{
    switch (type)
    {
        case 2: return 1000;
        case 1: return 24;
        default: return 0;
    }
}

// A mapped window asks the window manager (EWMH client message); an unmapped one carries the state
// in its property, which the manager reads when it maps the window.
void setAbove(Display* display, ::Window window, bool above)
{
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom aboveAtom = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return;
    if (attributes.map_state != IsUnmapped)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = above ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.xclient.data.l[1] = long(aboveAtom);
        event.xclient.data.l[3] = 1; // a normal application
        // Sent to the root window with these masks, because that is where a window manager listens
        // for such requests.
        XSendEvent(display, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    if (above)
    {
        // Xlib takes 32-bit property items as C longs, 8 bytes each on 64-bit Linux, hence the
        // type. Appending keeps the states already set.
        const unsigned long value = aboveAtom;
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    else
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A window without the property yields null data and is left as it is.
        if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) !=
                Success ||
            data == nullptr)
            return;
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        unsigned long kept[64];
        int keptCount = 0;
        // Keeps the other states in order: { fullscreen, above } becomes { fullscreen }.
        for (unsigned long i = 0; i < count && i < 64; ++i)
            if (atoms[i] != aboveAtom)
                kept[keptCount++] = atoms[i];
        XFree(data);
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kept), keptCount);
    }
}

} // namespace

void setWindowLevel(void* view, int type, int offset)
{
    if (view == nullptr)
        return;
    // Type 1 with offset -24 gives 0, not above; type 2 with offset -999 gives 1, above.
    const int level = baseLevel(type) + offset;
    {
        std::lock_guard<std::mutex> hold(lastCallLock);
        lastCall = { view, type, offset, level };
    }
    // A connection of our own: the window id is the same on every connection to the display.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    // The handle is a window id in pointer form: it is converted, never dereferenced.
    setAbove(display, ::Window(reinterpret_cast<uintptr_t>(view)), level > 0);
    XFlush(display);
    XCloseDisplay(display);
}

WindowLevelCall getLastWindowLevelCall()
{
    std::lock_guard<std::mutex> hold(lastCallLock);
    return lastCall;
}

} // namespace qn
