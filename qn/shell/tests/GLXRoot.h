#pragma once

// The library root as the application has it on an X display: GLX contexts, so that the primary
// context shares objects with the windows' contexts. The end puts the EGL default back.

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"

#include <memory>

namespace qntest {

// Sets up the root the caller made and starts its graphics; the primary context, or empty.
inline std::shared_ptr<zk::Context> initGLXRoot(zk::Zenkit& root)
{
    zk::Context::setPlatform(zk::Context::Platform::GLX);
    if (!root.setup())
        return {};
    root.init(nullptr);
    return root.getContextManager()->getPrimaryContext();
}

inline void endGLXRoot()
{
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
    {
        root->release();
        root->shutdown();
    }
    zk::Zenkit::deleteInstance();
    zk::Context::setPlatform(zk::Context::Platform::EGL);
}

} // namespace qntest
