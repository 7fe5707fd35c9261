/*
 * Queues a framebuffer read into a pixel-pack buffer and maps that buffer later to reach the
 * pixels. The order is startPixelRead, beginPixelProcessing, then endPixelProcessing, which unmaps
 * the buffer and clears the reading flag.
 */
#include "gfx/buffer/ZKPixelReadback.h"

#include "gfx/ZKOpenGL.h"

namespace zk {

std::unique_ptr<PixelReadback> PixelReadback::Create(uint16_t width, uint16_t height, uint32_t format, uint32_t type,
                                                     bool start)
{
    auto readback = std::make_unique<PixelReadback>(width, height, format, type);
    readback->pbo = std::make_unique<PixelBufferObject>(false);
    if (!readback->pbo->init(readback->getReadbackBufferSize()))
        return nullptr;
    if (start)
        readback->startPixelRead();
    return readback;
}

PixelReadback::PixelReadback(uint16_t w, uint16_t h, uint32_t f, uint32_t t) : width(w), height(h), format(f), type(t)
{
}

PixelReadback::~PixelReadback()
{
    release();
}

uint32_t PixelReadback::calcBpp(uint32_t format, uint32_t type)
{
    switch (format)
    {
    case GL_RGB:
    case GL_BGR: return type == GL_UNSIGNED_SHORT ? 6 : 3;
    case GL_RGBA:
    case GL_BGRA: return type == GL_UNSIGNED_SHORT ? 8 : 4;
    default: return 0;
    }
}

uint64_t PixelReadback::getReadbackBufferSize() const
{
    // Widening first matters: 65535 x 65535 does not fit the int that two 16-bit factors would be
    // multiplied in.
    return uint64_t(width) * height * calcBpp(format, type);
}

void PixelReadback::startPixelRead()
{
    // A format without a pixel size has nothing to read into.
    if (!pbo || getReadbackBufferSize() == 0)
        return;
    // Rows must be packed as tightly as the buffer was sized. Three RGB byte pixels make a 9-byte
    // row, which alignment 4 would pad to 12, past the calculated size.
    glPixelStorei(GL_PACK_ALIGNMENT, calcBpp(format, type) % 4 == 0 ? 4 : 1);
    pbo->startBind();
    // With a pack buffer bound, the null pointer is offset 0 in that buffer, not a client address.
    glReadPixels(0, 0, width, height, format, type, nullptr);
    pbo->endBind();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    reading = true;
}

const void* PixelReadback::beginPixelProcessing()
{
    if (!pbo)
        return nullptr;
    const void* data = pbo->map(true, false);
    mapped = data != nullptr;
    return data;
}

void PixelReadback::endPixelProcessing()
{
    // A failed map leaves mapped false, so there is nothing to unmap.
    if (pbo && mapped)
        pbo->unmap();
    mapped = false;
    reading = false;
}

void PixelReadback::release()
{
    if (pbo)
        pbo->release();
    mapped = false;
    reading = false;
    GfxObject::release();
}

} // namespace zk
