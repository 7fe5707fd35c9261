#include "qn/app/QNJuceZenkitApp.h"

#include "gfx/renderer/ZKContext.h"

// JUCE's OpenGL module declares its own GL names: it stays out of the files that include the
// core library's GL header.
#include <juce_opengl/juce_opengl.h>

namespace qn {

void deactivateMessageThreadContext()
{
    if (!zk::Context::getCurrentNativeContext())
        return;
    if (zk::Context* current = zk::Context::getCurrentContext())
        current->deactivate();
    else
        juce::OpenGLContext::deactivateCurrentContext();
}

} // namespace qn
