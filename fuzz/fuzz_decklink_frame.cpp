// Hands a DeckLink input frames of fuzzed width, height, row bytes, pixel format and bytes, as the
// card's capture thread would, and turns each accepted frame into a texture on the render side.
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkInput.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace {

struct Setup
{
    Setup()
    {
        root = zk::Zenkit::create(0);
        if (!root->setup() || !root->init(nullptr))
            __builtin_trap();
        selector.emplace(*root->getContextManager()->getPrimaryContext());
        card = &driver.addCard({});
        device = std::make_shared<zk::CaptureDeviceDeckLink>(card->instance(), "DeckLink Fuzz");
        input = std::dynamic_pointer_cast<zk::CaptureDeviceDeckLinkInput>(device->getInput(0).lock());
        if (!input)
            __builtin_trap();
    }

    zk::Zenkit* root = nullptr;
    std::optional<zk::ScopedContextSelector> selector;
    zk::fake::FakeDeckLinkDriver driver;
    zk::ScopedDeckLinkAPI api{ &driver };
    zk::fake::FakeDeckLinkCard* card = nullptr;
    std::shared_ptr<zk::CaptureDeviceDeckLink> device;
    std::shared_ptr<zk::CaptureDeviceDeckLinkInput> input;
};

int16_t read16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never torn down: the process ends with the run.
    static Setup& setup = *new Setup;
    if (size < 11)
        return 0;
    const int32_t width = read16(data);
    const int32_t height = read16(data + 2);
    // Rows up to twice the 16-bit range: the frame buffer must refuse what it cannot hold.
    const int32_t rowBytes = int32_t(read16(data + 4)) * (data[6] & 1 ? 2 : 1);
    static const DeckLinkPixelFormat known[] = { decklink::pixelFormat2vuy, decklink::pixelFormatBGRA,
                                                 DeckLinkFourCC("v210") };
    DeckLinkPixelFormat format;
    if (data[6] >> 1 < 3 * 40)
        format = known[(data[6] >> 1) % 3];
    else
        std::memcpy(&format, data + 7, 4);
    data += 11;
    size -= 11;
    // A frame within the texture limit is legal and may take a gigabyte in the frame buffer, the
    // fake card's copy and the texture: more than the fuzzer's memory limit holds. Larger claims
    // are refused before any allocation, which the harness still reaches through the 16-bit range.
    // Several large frames live at once under the sanitizer's quarantine, so the budget is small.
    constexpr int64_t frameBudget = int64_t(64) << 20;
    if (int64_t(rowBytes) * height > frameBudget && width <= 16384 && height <= 16384)
        return 0;

    IDeckLinkVideoInputFrame* frame = zk::fake::createFakeInputFrame(width, height, rowBytes, format, data, size);
    const HRESULT result = setup.input->VideoInputFrameArrived(frame, nullptr);
    frame->Release();
    if (result == S_OK)
    {
        zk::Renderer& renderer = *setup.root->getContextManager()->getPrimaryContext()->getRenderer();
        uint32_t w = 0, h = 0;
        zk::TextureRef texture = setup.input->getFrameBuffer().toTexture(renderer, w, h);
        if (texture && (w > 0xFFFF || h > 0xFFFF))
            __builtin_trap();
    }
    return 0;
}
