#pragma once

// A capture device kind of the tests' own: devices with any number of inputs and outputs that
// tests add and remove through an enumerator; inputs fed from a thread of their own at a steady
// rate, on demand on the caller's thread, or not at all (signal loss); outputs that keep every
// frame handed to processFrameData. Every enable, disable, openStream and closeStream is logged.

#include "gfx/buffer/ZKCaptureFrameBuffer.h"
#include "video/sources/capture/ZKCaptureDevice.h"
#include "video/sources/capture/ZKCaptureDeviceEnumerator.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zktest {

// What the test devices did, in order, as "enable <stream id>", "disable ...", "open ...",
// "close ...".
class CaptureCallLog
{
public:
    void add(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A frame of the test kind: every byte is (frame number + the byte's offset in its row) & 0xff,
// so a frame shows its number and its rows are all alike.
inline void fillTestFrame(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height,
                          zk::CaptureFrameBuffer::PixelFormat format, uint64_t number)
{
    const size_t rowBytes = size_t(width) * zk::CaptureFrameBuffer::getPixelSize(format);
    bytes.resize(rowBytes * height);
    for (size_t x = 0; x < rowBytes; ++x)
        bytes[x] = uint8_t(number + x);
    for (uint32_t y = 1; y < height; ++y)
        std::memcpy(bytes.data() + y * rowBytes, bytes.data(), rowBytes);
}

inline std::vector<uint8_t> testFrame(uint32_t width, uint32_t height, zk::CaptureFrameBuffer::PixelFormat format,
                                      uint64_t number)
{
    std::vector<uint8_t> bytes;
    fillTestFrame(bytes, width, height, format, number);
    return bytes;
}

class TestCaptureInput : public zk::CaptureDeviceInput
{
public:
    using ChainUpdate = std::function<bool(zk::RenderPassChain&, zk::Renderer&, const zk::TimeInfo&, zk::Texture&)>;

    TestCaptureInput(zk::CaptureDevice& device, CaptureCallLog& log, const std::string& id, const std::string& name,
                     uint32_t width, uint32_t height,
                     zk::CaptureFrameBuffer::PixelFormat format = zk::CaptureFrameBuffer::PF_BGRA8)
        : CaptureDeviceInput(device), log(log), frameWidth(width), frameHeight(height), format(format)
    {
        setUniqueId(id);
        setDisplayName(name);
    }

    ~TestCaptureInput() override { stopFeed(); }

    // A thread pushes a frame every 1/fps seconds until stopFeed.
    void startFeed(double fps)
    {
        stopFeed();
        std::lock_guard<std::mutex> lock(feedLock);
        feeding = true;
        feeder = std::thread([this, fps] {
            const auto interval = std::chrono::duration<double>(1.0 / fps);
            auto next = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> wait(feedLock);
            while (feeding)
            {
                wait.unlock();
                pushFrame();
                wait.lock();
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
                feedChanged.wait_until(wait, next, [this] { return !feeding; });
            }
        });
    }

    // Signal loss: no more frames.
    void stopFeed()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(feedLock);
            feeding = false;
            thread = std::move(feeder);
        }
        feedChanged.notify_all();
        if (thread.joinable())
            thread.join();
    }

    // One frame now, on the calling thread, as a driver hands one over; false when the frame
    // buffer refused it.
    bool pushFrame()
    {
        // One buffer, made again for each frame, as a driver's own frame memory.
        std::lock_guard<std::mutex> pushing(pushLock);
        const uint64_t number = pushed.load();
        fillTestFrame(frameBytes, frameWidth, frameHeight, format, number);
        zk::ScopedLock lock(getUsageLock());
        const bool taken = getFrameBuffer().updateAndFill(
            frameWidth, frameHeight, frameWidth * zk::CaptureFrameBuffer::getPixelSize(format), false, format,
            frameBytes.data());
        if (taken)
            pushed.store(number + 1);
        return taken;
    }

    uint64_t getFramesPushed() const { return pushed.load(); }

    // What updateRenderChain does; by default nothing, and the frame passes the empty chain.
    ChainUpdate onUpdateRenderChain;

    using CaptureDeviceInput::setCanMatchSize;

protected:
    bool updateRenderChain(zk::RenderPassChain& chain, zk::Renderer& renderer, const zk::TimeInfo& time,
                           zk::Texture& frame) override
    {
        return onUpdateRenderChain ? onUpdateRenderChain(chain, renderer, time, frame) : true;
    }
    bool openStream() override
    {
        log.add("open " + getUniqueId());
        return CaptureDeviceInput::openStream();
    }
    bool closeStream() override
    {
        log.add("close " + getUniqueId());
        return CaptureDeviceInput::closeStream();
    }

private:
    CaptureCallLog& log;
    const uint32_t frameWidth;
    const uint32_t frameHeight;
    const zk::CaptureFrameBuffer::PixelFormat format;
    std::atomic<uint64_t> pushed{ 0 };
    std::mutex pushLock;
    std::vector<uint8_t> frameBytes;
    std::mutex feedLock;
    std::condition_variable feedChanged;
    bool feeding = false;
    std::thread feeder;
};

class TestCaptureOutput : public zk::CaptureDeviceOutput
{
public:
    TestCaptureOutput(zk::CaptureDevice& device, CaptureCallLog& log, const std::string& id, const std::string& name)
        : CaptureDeviceOutput(device), log(log)
    {
        setUniqueId(id);
        setDisplayName(name);
    }

    std::vector<std::vector<uint8_t>> takeFrames()
    {
        std::lock_guard<std::mutex> lock(framesLock);
        return std::exchange(frames, {});
    }

    // When false, processFrameData reports the frame skipped (it is recorded all the same).
    std::atomic<bool> accept{ true };

protected:
    bool processFrameData(const void* bytes, size_t length) override
    {
        const auto* b = static_cast<const uint8_t*>(bytes);
        std::lock_guard<std::mutex> lock(framesLock);
        frames.emplace_back(b, b + length);
        return accept.load();
    }
    bool openStream() override
    {
        log.add("open " + getUniqueId());
        return CaptureDeviceOutput::openStream();
    }
    bool closeStream() override
    {
        log.add("close " + getUniqueId());
        return CaptureDeviceOutput::closeStream();
    }

private:
    CaptureCallLog& log;
    std::mutex framesLock;
    std::vector<std::vector<uint8_t>> frames;
};

// A device of the test kind. With exclusive set, one stream at a time may hold the hardware:
// enabling one blocks the others ("Already in use by <id>.") and refuses while another holds it.
class TestCaptureDevice : public zk::CaptureDevice
{
public:
    struct Stream
    {
        std::string id;
        std::string name;
        uint32_t width = 0;
        uint32_t height = 0;
        zk::CaptureFrameBuffer::PixelFormat format = zk::CaptureFrameBuffer::PF_BGRA8;
    };

    TestCaptureDevice(std::string id, std::string name, const std::vector<Stream>& ins,
                      const std::vector<Stream>& outs, bool exclusive = false)
        : CaptureDevice("TEST", std::move(id), std::move(name)), exclusive(exclusive)
    {
        for (const Stream& s : ins)
        {
            auto input = std::make_shared<TestCaptureInput>(*this, log, s.id, s.name, s.width, s.height, s.format);
            input->setSize(s.width, s.height);
            addInput(std::move(input));
        }
        for (const Stream& s : outs)
        {
            auto output = std::make_shared<TestCaptureOutput>(*this, log, s.id, s.name);
            output->setSize(s.width, s.height);
            addOutput(std::move(output));
        }
    }

    // Devices of the test kind, owned with the framework's deleter.
    static std::shared_ptr<TestCaptureDevice> make(std::string id, std::string name, const std::vector<Stream>& ins,
                                                   const std::vector<Stream>& outs, bool exclusive = false)
    {
        return zk::CaptureDevice::create<TestCaptureDevice>(std::move(id), std::move(name), ins, outs, exclusive);
    }

    std::shared_ptr<TestCaptureInput> input(size_t index) const
    {
        return std::static_pointer_cast<TestCaptureInput>(getInput(int(index)).lock());
    }
    std::shared_ptr<TestCaptureOutput> output(size_t index) const
    {
        return std::static_pointer_cast<TestCaptureOutput>(getOutput(int(index)).lock());
    }

    bool enable(zk::CaptureStream& stream) override
    {
        zk::ScopedLock lock(getLock());
        log.add("enable " + stream.getUniqueId());
        if (refuse.load() || (exclusive && holder && holder != &stream))
            return false;
        holder = &stream;
        if (exclusive)
            forEachStream([&](zk::CaptureStream& other) {
                if (&other != &stream)
                    blockStream(other, zk::CaptureStream::Blocked, "Already in use by " + stream.getUniqueId() + ".");
            });
        useStream(stream);
        return true;
    }

    bool disable(zk::CaptureStream& stream) override
    {
        zk::ScopedLock lock(getLock());
        log.add("disable " + stream.getUniqueId());
        if (holder == &stream)
            holder = nullptr;
        if (exclusive)
            forEachStream([&](zk::CaptureStream& other) { unblockStream(other); });
        else
            unblockStream(stream);
        return true;
    }

    CaptureCallLog log;
    // When set, enable refuses every stream.
    std::atomic<bool> refuse{ false };

private:
    void forEachStream(const std::function<void(zk::CaptureStream&)>& fn)
    {
        for (auto& in : inputs)
            fn(*in);
        for (auto& out : outputs)
            fn(*out);
    }

    const bool exclusive;
    zk::CaptureStream* holder = nullptr;
};

// The enumerator of the test kind: the devices a test added, announced when asked.
class TestCaptureEnumerator : public zk::CaptureDeviceEnumerator
{
public:
    TestCaptureEnumerator() : CaptureDeviceEnumerator("TEST") {}

    // Adds or removes a device; announce tells the listeners (on this thread).
    void addDevice(std::shared_ptr<zk::CaptureDevice> device, bool announce = true)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            present.push_back(std::move(device));
            changed = true;
        }
        if (announce)
            callListeners(&zk::CaptureDeviceEnumeratorListener::onCaptureDeviceAdded, zk::CallType::standard);
    }

    void removeDevice(const std::string& uniqueId, bool announce = true)
    {
        // Dropped outside the lock: the last owner's deleter waits for the device's streams.
        std::vector<std::shared_ptr<zk::CaptureDevice>> gone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto keep = std::stable_partition(present.begin(), present.end(),
                                                    [&](const auto& d) { return d->getUniqueId() != uniqueId; });
            gone.assign(keep, present.end());
            present.erase(keep, present.end());
            changed = true;
        }
        gone.clear();
        if (announce)
            callListeners(&zk::CaptureDeviceEnumeratorListener::onCaptureDeviceRemoved, zk::CallType::standard);
    }

    bool updateDeviceList(std::vector<std::shared_ptr<zk::CaptureDevice>>& devices) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        devices = present;
        return std::exchange(changed, false);
    }

private:
    std::mutex mutex;
    std::vector<std::shared_ptr<zk::CaptureDevice>> present;
    bool changed = false;
};

} // namespace zktest
