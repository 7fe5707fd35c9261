// Apart from the tests: Xlib's macros (None, KeyPress, ...) clash with the names of the code
// under test.

#include "tarnel/shell/tests/XCloseRequest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace tntest {

namespace {

Display* displayOf(void* connection)
{
    return static_cast<Display*>(connection);
}

// A window id as xdotool prints it; 0 when the text is none.
::Window windowOf(const std::string& text)
{
    char* end = nullptr;
    // Parsing stops at the first non-digit, so "4194307\n" gives 4194307; with no digits end stays
    // at the start and the result is 0.
    const unsigned long id = std::strtoul(text.c_str(), &end, 10);
    return end != text.c_str() ? ::Window(id) : ::Window(0);
}

} // namespace

CloseRequests::CloseRequests(const std::string& display)
{
    Display* x = XOpenDisplay(display.c_str());
    // With no display, connection stays null: ready() is false and both window calls return false.
    if (x == nullptr)
        return;
    protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
    XSync(x, False);
    connection = x;
}

CloseRequests::~CloseRequests()
{
    if (connection != nullptr)
        XCloseDisplay(displayOf(connection));
}

bool CloseRequests::takesClose(const std::string& window) const
{
    const ::Window id = windowOf(window);
    if (connection == nullptr || id == 0)
        return false;
    Atom* list = nullptr;
    int count = 0;
    bool found = false;
    // A zero status means the window has no protocol list, so there is nothing to free.
    if (XGetWMProtocols(displayOf(connection), id, &list, &count) != 0)
    {
        for (int i = 0; i < count; ++i)
            found = found || list[i] == deleteWindow;
        XFree(list);
    }
    return found;
}

bool CloseRequests::requestClose(const std::string& window) const
{
    const ::Window id = windowOf(window);
    if (connection == nullptr || id == 0)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = protocols;
    // Format 32 makes Xlib read the data as the longs in l[].
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // An empty mask sends the event to the client that created the window, whatever events it
    // selected.
    const Status sent = XSendEvent(displayOf(connection), id, False, NoEventMask, &event);
    // XSendEvent only queues the request; this flushes it and waits for the server, not for the
    // program to react.
    XSync(displayOf(connection), False);
    return sent != 0;
}

} // namespace tntest
