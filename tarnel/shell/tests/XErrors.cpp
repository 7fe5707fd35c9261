// What the programs with JUCE GL windows share, apart from the JUCE tests: Xlib's names clash
// with JUCE's in one source file.

#include <X11/Xlib.h>

#if defined(__SANITIZE_ADDRESS__)
// JUCE's GLX context never frees the visual glXGetVisualFromFBConfig gives it, once per
// attachment; the leak is JUCE's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:juce::OpenGLContext::CachedImage::CachedImage\n";
}
#endif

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
