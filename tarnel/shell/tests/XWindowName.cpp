// The name of a window as other X clients read it, apart from the tests: Xlib's macros (None,
// KeyPress, ...) clash with the names of the code under test.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>

namespace tntest {

std::string xWindowName(void* nativeHandle)
{
    if (nativeHandle == nullptr)
        return "<no window>";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return "<no display>";
    // WM_NAME as window lists read it, in whichever encoding the window set it.
    std::string result = "<none>";
    XTextProperty property{};
    if (XGetWMName(display, ::Window(reinterpret_cast<uintptr_t>(nativeHandle)), &property) && property.value)
    {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0 && list)
            result = list[0];
        else
            result = "<undecodable>";
        if (list)
            XFreeStringList(list);
        XFree(property.value);
    }
    XCloseDisplay(display);
    return result;
}

} // namespace tntest
