/*
 * Ignores its arguments and the stored folder, so a null texture is accepted.
 */
#include "gfx/rendertarget/ZKTextureDebugger.h"

namespace zk {

File TextureDebugger::debugTexture(Renderer&, Texture*, const std::string&)
{
    return File();
}

} // namespace zk
