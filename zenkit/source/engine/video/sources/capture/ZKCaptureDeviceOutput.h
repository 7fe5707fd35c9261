#pragma once

#include "gfx/texture/ZKYUVUtils.h"
#include "video/sources/capture/ZKCaptureStream.h"

#include <cstddef>
#include <memory>

namespace zk {

class Renderer;
class TimeInfo;

// An output connector: the renderer draws each picture into the output's own target between
// begin and end; end merges two pictures into one interlaced frame for interlaced modes,
// converts the frame to packed 8-bit YUV 4:2:2 at half width, reads it back and hands the bytes
// to the device class (processFrameData) before it returns.
//
// Threads: begin and end run on the render thread; a begin that returned true holds the usage
// lock until its end, so the stream cannot close under a picture in progress.
class CaptureDeviceOutput : public CaptureStream
{
public:
    explicit CaptureDeviceOutput(CaptureDevice& device);
    ~CaptureDeviceOutput() override;

    // Pushes the target for the next picture; false (nothing pushed) when the stream is not open
    // or the target cannot be made.
    bool begin(Renderer& renderer, const TimeInfo& time);
    // Only after a begin that returned true. Always true.
    bool end(Renderer& renderer);

    // 2 x pixels bytes of black in UYVY: 0x7F, 0x10 repeated.
    static void fillYUVblack(void* bytes, unsigned pixels);

    const std::shared_ptr<ParamChoice<YUVColorRange>>& getColorRange() const { return colorRange; }
    const std::shared_ptr<ParamChoice<YUVColorSpace>>& getColorSpace() const { return colorSpace; }

protected:
    // One frame of packed YUV, height x (width / 2) x 4 bytes; false when the device skipped it.
    virtual bool processFrameData(const void* bytes, size_t length) = 0;
    bool openStream() override;
    bool closeStream() override;

private:
    class Pimpl;
    struct PimplDeleter
    {
        void operator()(Pimpl* pimpl) const;
    };
    std::unique_ptr<Pimpl, PimplDeleter> renderState;
    // A close between begin and end (on the drawing thread itself) parks the state here until
    // end has popped its target.
    std::unique_ptr<Pimpl, PimplDeleter> retired;
    bool drawing = false;
    std::shared_ptr<ParamChoice<YUVColorRange>> colorRange;
    std::shared_ptr<ParamChoice<YUVColorSpace>> colorSpace;
};

} // namespace zk
