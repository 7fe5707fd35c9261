#include "ZKFakeCamera.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>

namespace zk::avl {

FakeCamera::FakeCamera(CaptureDeviceDescription description, std::shared_ptr<Clock> clock)
    : CaptureDevice(std::move(description)), clock_(clock ? std::move(clock) : Clock::monotonic())
{
}

std::shared_ptr<FakeCamera> FakeCamera::create(CaptureDeviceDescription description, std::shared_ptr<Clock> clock)
{
    return std::shared_ptr<FakeCamera>(new FakeCamera(std::move(description), std::move(clock)));
}

FakeCamera::~FakeCamera()
{
    stopDelivering();
    // The list holds a reference while plugged in, so a camera being destroyed is unplugged
    // already; its sessions hold weak references only.
}

void FakeCamera::unplug()
{
    stopDelivering();
    disconnect();
}

void FakeCamera::setInputCreationError(std::optional<Error> error)
{
    std::lock_guard<std::mutex> g(m_);
    inputError_ = std::move(error);
}

std::optional<Error> FakeCamera::inputCreationError() const
{
    {
        std::lock_guard<std::mutex> g(m_);
        if (inputError_)
            return inputError_;
    }
    return CaptureDevice::inputCreationError();
}

std::optional<Error> FakeCamera::configurationLockRefusal() const
{
    if (refuseLock_.load())
        return Error::make(Error::DeviceInUse, "capture", "device " + uniqueID() + " is in use by another application");
    if (!isConnected())
        return Error::make(Error::DeviceNotConnected, "capture", "device " + uniqueID() + " is not connected");
    return std::nullopt;
}

void FakeCamera::setDeliveryFormat(PixelFormat format)
{
    if (format != PixelFormat::BGRA32 && format != PixelFormat::RGBA32 && format != PixelFormat::YUV420BiPlanar)
        return;
    std::lock_guard<std::mutex> g(m_);
    deliveryFormat_ = format;
}

PixelFormat FakeCamera::deliveryFormat() const
{
    std::lock_guard<std::mutex> g(m_);
    return deliveryFormat_;
}

void FakeCamera::patternPixel(int x, int y, uint64_t frameIndex, uint8_t rgba[4])
{
    rgba[0] = uint8_t(x);
    rgba[1] = uint8_t(y);
    rgba[2] = uint8_t(frameIndex);
    rgba[3] = 255;
}

namespace {

// BT.601 video range, as capture hardware delivers 4:2:0.
void toYCbCr(const uint8_t rgba[4], double& y, double& cb, double& cr)
{
    const double r = rgba[0], g = rgba[1], b = rgba[2];
    y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
}

uint8_t clampByte(double v)
{
    return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

} // namespace

std::shared_ptr<PixelBuffer> FakeCamera::makePattern(int width, int height, PixelFormat format, uint64_t index) const
{
    auto image = PixelBuffer::create(width, height, format);
    if (!image)
        return nullptr;
    image->lockBaseAddress();
    uint8_t px[4];
    if (format == PixelFormat::YUV420BiPlanar)
    {
        uint8_t* yPlane = image->baseAddressOfPlane(0);
        uint8_t* cPlane = image->baseAddressOfPlane(1);
        double y, cb, cr;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
            {
                patternPixel(x, row, index, px);
                toYCbCr(px, y, cb, cr);
                yPlane[size_t(row) * image->bytesPerRowOfPlane(0) + size_t(x)] = clampByte(y);
            }
        for (int row = 0; row < image->heightOfPlane(1); ++row)
            for (int x = 0; x < image->widthOfPlane(1); ++x)
            {
                patternPixel(x * 2, row * 2, index, px);
                toYCbCr(px, y, cb, cr);
                uint8_t* c = cPlane + size_t(row) * image->bytesPerRowOfPlane(1) + size_t(x) * 2;
                c[0] = clampByte(cb);
                c[1] = clampByte(cr);
            }
    }
    else
    {
        const bool bgra = format == PixelFormat::BGRA32;
        for (int row = 0; row < height; ++row)
        {
            uint8_t* p = image->baseAddress() + size_t(row) * image->bytesPerRow();
            for (int x = 0; x < width; ++x, p += 4)
            {
                patternPixel(x, row, index, px);
                p[0] = bgra ? px[2] : px[0];
                p[1] = px[1];
                p[2] = bgra ? px[0] : px[2];
                p[3] = px[3];
            }
        }
    }
    image->unlockBaseAddress();
    return image;
}

bool FakeCamera::send(std::shared_ptr<PixelBuffer> image)
{
    if (!image)
        return false;
    const SampleBuffer sample(std::move(image), clock_->hostTime());
    if (deliver(sample) == 0)
        return false;
    delivered_.fetch_add(1);
    return true;
}

bool FakeCamera::deliverFrame()
{
    const auto format = activeFormat();
    if (!format || !isConnected())
        return false;
    return send(makePattern(format->width, format->height, deliveryFormat(), frameIndex_.fetch_add(1)));
}

bool FakeCamera::deliverFrame(const FakeFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxDimension || frame.height > kMaxDimension)
        return false;
    if (frame.bytes.empty())
    {
        if (frame.format != PixelFormat::BGRA32 && frame.format != PixelFormat::RGBA32 &&
            frame.format != PixelFormat::YUV420BiPlanar)
            return false;
        return send(makePattern(frame.width, frame.height, frame.format, frameIndex_.fetch_add(1)));
    }
    if (isPlanar(frame.format))
    {
        if (frame.format != PixelFormat::YUV420BiPlanar)
            return false;
        auto image = PixelBuffer::create(frame.width, frame.height, frame.format);
        if (!image)
            return false;
        const size_t yRow = frame.bytesPerRow ? frame.bytesPerRow : size_t(frame.width);
        const size_t cWidth = size_t(image->widthOfPlane(1)) * 2, cHeight = size_t(image->heightOfPlane(1));
        const size_t cRow = frame.bytesPerRow ? frame.bytesPerRow : cWidth;
        if (yRow < size_t(frame.width) || cRow < cWidth)
            return false;
        const size_t need = yRow * size_t(frame.height) + cRow * (cHeight - 1) + cWidth;
        if (frame.bytes.size() < need)
            return false;
        image->lockBaseAddress();
        for (int row = 0; row < frame.height; ++row)
            std::memcpy(image->baseAddressOfPlane(0) + size_t(row) * image->bytesPerRowOfPlane(0),
                        frame.bytes.data() + size_t(row) * yRow, size_t(frame.width));
        const uint8_t* c = frame.bytes.data() + yRow * size_t(frame.height);
        for (size_t row = 0; row < cHeight; ++row)
            std::memcpy(image->baseAddressOfPlane(1) + row * image->bytesPerRowOfPlane(1), c + row * cRow, cWidth);
        image->unlockBaseAddress();
        return send(std::move(image));
    }
    const size_t bpp = bytesPerPixel(frame.format);
    if (bpp == 0)
        return false;
    const size_t tight = size_t(frame.width) * bpp;
    const size_t row = frame.bytesPerRow ? frame.bytesPerRow : tight;
    if (row < tight || frame.bytes.size() < row * size_t(frame.height - 1) + tight)
        return false;
    // The picture gets its own copy, with the caller's row length kept.
    auto* copy = new std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.begin() + ptrdiff_t(row * size_t(frame.height - 1) + tight));
    auto image = PixelBuffer::wrap(frame.width, frame.height, frame.format, copy->data(), row,
                                   [copy](void*) { delete copy; });
    if (!image)
    {
        delete copy;
        return false;
    }
    return send(std::move(image));
}

bool FakeCamera::startDelivering(double framesPerSecond)
{
    if (!(framesPerSecond >= 0.1 && framesPerSecond <= 1000))
        return false;
    stopDelivering();
    std::lock_guard<std::mutex> g(deliveryLock_);
    stopDelivery_ = false;
    const auto period = std::chrono::nanoseconds(int64_t(1e9 / framesPerSecond));
    deliveryThread_ = std::thread([this, period] {
        pthread_setname_np(pthread_self(), "fake camera");
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lk(deliveryLock_);
        while (!stopDelivery_)
        {
            lk.unlock();
            deliverFrame();
            lk.lock();
            next += period;
            deliveryCv_.wait_until(lk, next, [&] { return stopDelivery_; });
        }
    });
    return true;
}

void FakeCamera::stopDelivering()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(deliveryLock_);
        stopDelivery_ = true;
        t = std::move(deliveryThread_);
    }
    deliveryCv_.notify_all();
    if (t.joinable())
        t.join();
}

bool FakeCamera::isDelivering() const
{
    std::lock_guard<std::mutex> g(deliveryLock_);
    return deliveryThread_.joinable() && !stopDelivery_;
}

} // namespace zk::avl
