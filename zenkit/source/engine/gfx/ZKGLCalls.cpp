/*
 * Supplies the shared observer-free GLCalls object, created on first use.
 */
#include "gfx/ZKGLCalls.h"

namespace zk {

const GLCalls& GLCalls::direct()
{
    static const GLCalls calls;
    return calls;
}

} // namespace zk
