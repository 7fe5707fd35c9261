/*
 * Uploads the baked coverage bitmap as one I8 texture; an empty bitmap does nothing, and a failed
 * upload leaves the previous texture in place.
 */
#include "gfx/fonts/ZKFont.h"

#include "core/ZKLogger.h"
#include "gfx/texture/ZKTexture.h"

namespace zk {

void Font::createGLData()
{
    if (bitmap.empty())
        return;
    auto made = std::make_shared<Texture>();
    if (!made->create(bitmap.data(), uint64_t(bitmapWidth), uint64_t(bitmapHeight), Texture::I8))
    {
        logPrint(ERROR, "Font: no texture for a %d x %d bitmap.", bitmapWidth, bitmapHeight);
        return;
    }
    texture = std::move(made);
}

} // namespace zk
