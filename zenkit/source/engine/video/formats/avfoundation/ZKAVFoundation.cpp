#include "video/formats/avfoundation/ZKAVFoundation.h"

#include "gfx/texture/ZKCVOpenGLTextureCache.h"

namespace zk {

void AVFoundation::releaseCache()
{
    CVOpenGLTextureCache::getInstance().release();
}

} // namespace zk
