#include "gfx/texture/ZKCVOpenGLTextureCache.h"

#include "core/ZKLogger.h"
#include "gfx/renderer/ZKContext.h"

namespace zk {

CVOpenGLTextureCache& CVOpenGLTextureCache::getInstance()
{
    static CVOpenGLTextureCache* instance = new CVOpenGLTextureCache();
    return *instance;
}

bool CVOpenGLTextureCache::init()
{
    if (tried)
        return cache != nullptr;
    tried = true;
    if (!Context::isAnyContextActive())
        return false;
    // No platform cache can be made on the current context here.
    debugPrint(std::string("OpenGLTextureCache::init() : could not create texture cache :"));
    return false;
}

void CVOpenGLTextureCache::flush()
{
}

void CVOpenGLTextureCache::release()
{
    cache = nullptr;
}

} // namespace zk
