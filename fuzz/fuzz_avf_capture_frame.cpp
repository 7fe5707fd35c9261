// Hands a camera input frames of fuzzed width, height, row bytes, pixel format and bytes: a fake
// camera delivers each through the running session to the input's queue, where the frame
// callback copies it into the capture frame buffer; the render side then turns it into a texture.
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTextureManager.h"
#include "video/formats/avfoundation/media/ZKFakeCamera.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVF.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <iterator>
#include <optional>

namespace {

namespace avl = zk::avl;

struct Setup
{
    Setup()
    {
        root = zk::Zenkit::create(0);
        if (!root->setup() || !root->init(nullptr))
            __builtin_trap();
        selector.emplace(*root->getContextManager()->getPrimaryContext());
        avl::CaptureDeviceDescription description;
        description.uniqueID = "fuzz-camera";
        description.manufacturer = "Fuzz";
        description.localizedName = "Fuzz Camera";
        description.formats = { { 64, 32, avl::fourCC("BGRA"), { { 1, 60 } } } };
        camera = avl::FakeCamera::create(description);
        camera->plug();
        device = zk::CaptureDevice::create<zk::CaptureDeviceAVF>(camera);
        input = device->getAVFInput();
        if (!input || !input->open())
            __builtin_trap();
        input->waitForQueue();
    }

    zk::Zenkit* root = nullptr;
    std::optional<zk::ScopedContextSelector> selector;
    std::shared_ptr<avl::FakeCamera> camera;
    std::shared_ptr<zk::CaptureDeviceAVF> device;
    std::shared_ptr<zk::CaptureDeviceAVFInput> input;
};

uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never torn down: the process ends with the run.
    static Setup& setup = *new Setup;
    if (size < 13)
        return 0;
    // Sizes past the camera's 16384 limit reach its refusal; rows up to four times the 16-bit
    // range reach the input's.
    const int width = int(read32(data) % 20000);
    const int height = int(read32(data + 4) % 20000);
    const size_t extra = read32(data + 8) % (4 * 65536);
    static const avl::PixelFormat known[] = {
        avl::PixelFormat::BGRA32,         avl::PixelFormat::RGBA32, avl::PixelFormat::YUV420BiPlanar,
        avl::PixelFormat::ARGB32,         avl::PixelFormat::RGB24,  avl::PixelFormat::BGR24,
        avl::PixelFormat::ARGB64BE,       avl::PixelFormat::YUV420Planar,
    };
    const uint8_t selector = data[12];
    data += 13;
    size -= 13;
    avl::PixelFormat format;
    if (selector < 0xf0)
        format = known[selector % std::size(known)];
    else if (size >= 4)
    {
        format = avl::PixelFormat(read32(data));
        data += 4;
        size -= 4;
    }
    else
        return 0;

    // Row bytes: tight plus extra, or (extra 0) packed tightly by the camera.
    const size_t bpp = avl::bytesPerPixel(format);
    const size_t tight = bpp ? size_t(width) * bpp : size_t(width);
    const size_t rowBytes = extra ? tight + extra - 1 : 0;
    const size_t row = rowBytes ? rowBytes : tight;
    // Planar frames: Y rows then the chroma rows at half height.
    const size_t rows = avl::isPlanar(format) ? size_t(height) + size_t(height + 1) / 2 : size_t(height);
    // A legal frame may take gigabytes in the camera's copy, the frame buffer and the texture:
    // more than the fuzzer's memory limit holds. Frames past the budget are skipped; the refusals
    // beyond the camera's and the frame buffer's limits are still reached by narrow frames.
    constexpr size_t frameBudget = size_t(4) << 20;
    if (row * rows > frameBudget)
        return 0;

    avl::FakeFrame frame;
    frame.width = width;
    frame.height = height;
    frame.format = format;
    frame.bytesPerRow = rowBytes;
    // The fuzzed bytes, repeated to fill the picture (empty: the camera's pattern).
    if (size > 0 && row * rows > 0)
    {
        frame.bytes.resize(row * rows);
        const size_t total = frame.bytes.size();
        size_t filled = std::min(size, total);
        std::memcpy(frame.bytes.data(), data, filled);
        // Doubling copies: a few large ones rather than one per repetition.
        while (filled < total)
        {
            const size_t n = std::min(filled, total - filled);
            std::memcpy(frame.bytes.data() + filled, frame.bytes.data(), n);
            filled += n;
        }
    }
    setup.camera->deliverFrame(frame);
    setup.input->waitForQueue();

    // A frame whose sizes do not fit the frame buffer's 16-bit fields is dropped, never cut down:
    // whatever texture comes out has the frame's own size.
    zk::Renderer& renderer = *setup.root->getContextManager()->getPrimaryContext()->getRenderer();
    uint32_t w = 0, h = 0;
    zk::TextureRef texture = setup.input->getFrameBuffer().toTexture(renderer, w, h);
    // The camera's own pattern frames are packed by the camera, not at the fuzzed row length.
    const bool fits = width <= 0xFFFF && height <= 0xFFFF && (frame.bytes.empty() || row <= 0xFFFF);
    if (texture && (!fits || w != uint32_t(width) || h != uint32_t(height)))
        __builtin_trap();
    // A host meets few sizes; here every size is new, so the free textures go back at once, and
    // the host's render and message passes let pooled memory go.
    texture = {};
    renderer.getTextureManager().releaseFreeTextures();
    setup.root->executeRenderTask();
    setup.root->executeMessageTask();
    return 0;
}
