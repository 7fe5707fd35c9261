#include "qn/app/QNWellFormedText.h"
#include "tarnel/shell/TNTarnel.h"

#if defined(__SANITIZE_ADDRESS__)
// JUCE's GLX context never frees the visual glXGetVisualFromFBConfig gives it, once per
// attachment; the leak is JUCE's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:juce::OpenGLContext::CachedImage::CachedImage\n";
}
#endif

namespace {

juce::JUCEApplicationBase* createTarnel()
{
    return new tarnel::Tarnel();
}

} // namespace

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = createTarnel;
    // Arguments are bytes from outside (a file name in any encoding); JUCE reads them only mended.
    static qn::WellFormedArguments arguments(argc, argv);
    return juce::JUCEApplicationBase::main(arguments.argc(), arguments.argv());
}
