#include "video/sources/capture/ZKCaptureDevice.h"

#include "core/ZKLogger.h"
#include "core/threads/ZKThread.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"

#include <algorithm>
#include <chrono>

namespace zk {

CaptureDevice::CaptureDevice(std::string b, std::string id, std::string n)
    : brand(std::move(b)), uniqueId(std::move(id)), name(std::move(n))
{
}

CaptureDevice::~CaptureDevice() = default;

size_t CaptureDevice::getNumInputs() const
{
    ScopedLock l(lock);
    return inputs.size();
}

size_t CaptureDevice::getNumOutputs() const
{
    ScopedLock l(lock);
    return outputs.size();
}

size_t CaptureDevice::enumerateInputs(std::vector<std::weak_ptr<CaptureDeviceInput>>& out) const
{
    ScopedLock l(lock);
    out.insert(out.end(), inputs.begin(), inputs.end());
    return inputs.size();
}

size_t CaptureDevice::enumerateOutputs(std::vector<std::weak_ptr<CaptureDeviceOutput>>& out) const
{
    ScopedLock l(lock);
    out.insert(out.end(), outputs.begin(), outputs.end());
    return outputs.size();
}

std::weak_ptr<CaptureDeviceInput> CaptureDevice::getInput(int index) const
{
    ScopedLock l(lock);
    if (index < 0 || size_t(index) >= inputs.size())
        return {};
    return inputs[size_t(index)];
}

std::weak_ptr<CaptureDeviceOutput> CaptureDevice::getOutput(int index) const
{
    ScopedLock l(lock);
    if (index < 0 || size_t(index) >= outputs.size())
        return {};
    return outputs[size_t(index)];
}

void CaptureDevice::blockStream(CaptureStream& stream, CaptureStream::AvailableState state, const std::string& reason)
{
    stream.block(state, reason);
}

void CaptureDevice::unblockStream(CaptureStream& stream)
{
    stream.unblock();
}

void CaptureDevice::useStream(CaptureStream& stream)
{
    stream.use();
}

void CaptureDevice::addInput(std::shared_ptr<CaptureDeviceInput> input)
{
    ScopedLock l(lock);
    inputs.push_back(std::move(input));
}

void CaptureDevice::addOutput(std::shared_ptr<CaptureDeviceOutput> output)
{
    ScopedLock l(lock);
    outputs.push_back(std::move(output));
}

void CaptureDevice::CaptureDeviceDeleter::operator()(CaptureDevice* device) const
{
    if (!device)
        return;
    // The lists are taken under the device lock, but the streams are closed and waited for
    // outside it: closing takes each stream's usage lock (which comes before the device lock),
    // and a thread that needs the device lock to let go of its stream must be able to get it.
    std::vector<std::shared_ptr<CaptureDeviceOutput>> outs;
    std::vector<std::shared_ptr<CaptureDeviceInput>> ins;
    {
        ScopedLock l(device->lock);
        outs.swap(device->outputs);
        ins.swap(device->inputs);
    }
    std::vector<std::weak_ptr<CaptureStream>> held;
    std::vector<const void*> heldStreams;
    for (auto& output : outs)
    {
        output->close(true);
        held.emplace_back(output);
        heldStreams.push_back(static_cast<const CaptureStream*>(output.get()));
    }
    for (auto& input : ins)
    {
        input->close(true);
        held.emplace_back(input);
        heldStreams.push_back(static_cast<const CaptureStream*>(input.get()));
    }
    outs.clear();
    ins.clear();

    // A stream's end is seen through the gate's lock, after everything its last owner did with
    // the device (an expired weak pointer alone orders nothing).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    {
        CaptureStreamGate& gate = *device->streamGate;
        std::unique_lock<std::mutex> l(gate.lock);
        gate.ended.wait_until(l, deadline, [&] {
            for (const void* stream : heldStreams)
                if (gate.live.count(stream) != 0)
                    return false;
            return true;
        });
    }
    std::vector<std::shared_ptr<CaptureStream>> cutOff;
    for (auto& weak : held)
    {
        if (std::shared_ptr<CaptureStream> stream = weak.lock())
        {
            logPrint(WARNING, "CaptureDevice %s: stream %s is still held after %d ms; it stays closed.",
                     device->getName().c_str(), stream->getUniqueId().c_str(), waitMs);
            stream->detachFromDevice();
            cutOff.push_back(std::move(stream));
        }
    }
    // A stream that could not be locked but is still in the gate is being destroyed right now:
    // its end is near, and it may still reach the device.
    {
        CaptureStreamGate& gate = *device->streamGate;
        std::unique_lock<std::mutex> l(gate.lock);
        gate.ended.wait(l, [&] {
            for (const void* stream : heldStreams)
                if (gate.live.count(stream) != 0 &&
                    std::none_of(cutOff.begin(), cutOff.end(), [&](const auto& c) { return c.get() == stream; }))
                    return false;
            return true;
        });
    }
    cutOff.clear();
    delete device;
}

} // namespace zk
