/*
 * Asks the X server directly whether a window's _NET_WM_STATE list holds the "above" atom, over a
 * connection opened and closed within the call. No display or no such property gives false.
 */
#include "qn/look/tests/WindowState.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>

namespace looktest {

bool hasAboveState(void* nativeHandle)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads at most 64 atoms, as the length counts 32-bit units.
    if (XGetWindowProperty(display, ::Window(reinterpret_cast<uintptr_t>(nativeHandle)), state, 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr)
    {
        // Xlib returns 32-bit properties as an array of long, even where long has 64 bits.
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == above;
        XFree(data);
    }
    XCloseDisplay(display);
    return found;
}

} // namespace looktest
