// Runs an AJA input's capture loop against a fake card whose signal format and transfer sizes come
// from the fuzzer: known, unknown and out-of-range formats, signal loss, four-link sizing, and a
// card that writes fewer or more bytes than a frame holds. Each turn is the capture thread's own
// step, made here on one thread (the fake card's interrupts come from the waits) so a run is
// repeatable; the frames that reach the frame buffer are turned into textures.
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/fake/ZKFakeNTV2.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The input with its capture step in reach; not one of the device's streams, so nothing else
// runs it.
class DrivenInput : public zk::CaptureDeviceAJAInput
{
public:
    using zk::CaptureDeviceAJAInput::CaptureDeviceAJAInput;
    void step(AUTOCIRCULATE_TRANSFER& transfer, bool quad) { captureOnce(transfer, NTV2_INPUTSOURCE_SDI1, quad); }
};

struct Setup
{
    Setup()
    {
        root = zk::Zenkit::create(0);
        if (!root->setup() || !root->init(nullptr))
            __builtin_trap();
        selector.emplace(*root->getContextManager()->getPrimaryContext());
        system.log().setRecording(false);
        zk::fake::NTV2Model model;
        std::set<int32_t> formats;
        for (NTV2VideoFormat f : AllKnownVideoFormats())
            formats.insert(f);
        model.videoFormats = formats; // four-link formats too
        zk::fake::NTV2CardConfig config;
        system.addModel(config.deviceID, zk::fake::makeCapabilities(model));
        card = &system.addCard(config);
        card->setClock(zk::fake::FakeNTV2Card::Clock::unpaced);
        card->setRecordContent(false);
        CNTV2DeviceScanner scanner;
        if (scanner.GetNumDevices() != 1)
            __builtin_trap();
        device = zk::CaptureDevice::create<zk::CaptureDeviceAJA>("AJA-1", scanner.GetDeviceInfoList()[0]);
        input = std::make_unique<DrivenInput>(*device, "AJA-1_fuzz", "AJA fuzz", 0);

        CNTV2Card& c = device->getCard();
        c.Connect(GetFrameBufferInputXptFromChannel(NTV2_CHANNEL1), GetSDIInputOutputXptFromChannel(NTV2_CHANNEL1));
        input->prepareFramebuffer();
        c.AutoCirculateInitForInput(NTV2_CHANNEL1, 4, NTV2_AUDIOSYSTEM_INVALID, 12, 1, 0, 0);
        c.AutoCirculateStart(NTV2_CHANNEL1);
        c.SubscribeInputVerticalEvent(NTV2_CHANNEL1);
        formatList = AllKnownVideoFormats();
    }

    zk::Zenkit* root = nullptr;
    std::optional<zk::ScopedContextSelector> selector;
    zk::fake::FakeNTV2System system;
    ScopedNTV2Driver installed{ &system };
    zk::fake::FakeNTV2Card* card = nullptr;
    std::shared_ptr<zk::CaptureDeviceAJA> device;
    std::unique_ptr<DrivenInput> input;
    std::vector<NTV2VideoFormat> formatList;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never torn down: the process ends with the run.
    static Setup& setup = *new Setup;
    zk::Renderer& renderer = *setup.root->getContextManager()->getPrimaryContext()->getRenderer();
    AUTOCIRCULATE_TRANSFER transfer;
    // Steps of six bytes: format choice, raw format (two bytes), write size (three bytes).
    for (size_t at = 0; at + 6 <= size && at < 6 * 12; at += 6)
    {
        const uint8_t* p = data + at;
        const uint8_t choice = p[0];
        const bool quad = choice & 0x80;
        const uint8_t pick = choice & 0x7F;
        if (pick == 0x7F)
            setup.card->removeInputSignal(NTV2_INPUTSOURCE_SDI1);
        else if (pick < setup.formatList.size())
            setup.card->setInputSignal(NTV2_INPUTSOURCE_SDI1, setup.formatList[pick]);
        else
            setup.card->setInputSignal(NTV2_INPUTSOURCE_SDI1, NTV2VideoFormat(int16_t(p[1] | p[2] << 8)));

        const uint32_t written = uint32_t(p[3]) | uint32_t(p[4]) << 8 | uint32_t(p[5] & 0x7F) << 16;
        if (p[5] & 0x80)
            setup.card->setInputWriteSize(written << 3);
        else
            setup.card->setInputWriteSize(std::nullopt);

        for (int turn = 0; turn < 2; ++turn)
            setup.input->step(transfer, quad);

        uint32_t w = 0, h = 0;
        zk::TextureRef texture = setup.input->getFrameBuffer().toTexture(renderer, w, h);
        if (texture && (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF))
            __builtin_trap();
    }
    return 0;
}
