// Apart from the JUCE tests: Xlib's names clash with JUCE's in one source file.

#include <X11/Xlib.h>

namespace tntest {

namespace {

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

// A bare JUCE window under Xvfb raises BadAtom errors, and Xlib's default handler would exit.
void ignoreXErrors()
{
    XSetErrorHandler(ignoreError);
}

} // namespace tntest
