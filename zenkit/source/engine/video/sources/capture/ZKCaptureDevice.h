#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "video/sources/capture/ZKCaptureStream.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class CaptureDeviceInput;
class CaptureDeviceOutput;

// One piece of capture or playout hardware with its input and output streams. The device owns
// its streams; everybody else keeps weak pointers and locks them for the moment of use. Device
// kinds derive from it, add their streams and decide in enable and disable which stream may hold
// the hardware.
//
// Threads: the device lock "CaptureDevice::IOInfo" guards the stream lists; device classes take
// it in enable and disable. Lock order: a stream's usage lock before the device lock.
class CaptureDevice
{
public:
    CaptureDevice(std::string brand, std::string uniqueId, std::string name);
    virtual ~CaptureDevice();

    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Called by the stream's first open and last close, under the stream's usage lock.
    virtual bool enable(CaptureStream& stream) = 0;
    virtual bool disable(CaptureStream& stream) = 0;

    const std::string& getBrand() const { return brand; }
    const std::string& getUniqueId() const { return uniqueId; }
    const std::string& getName() const { return name; }

    size_t getNumInputs() const;
    size_t getNumOutputs() const;
    // Append one weak pointer per stream in list order; return how many were appended.
    size_t enumerateInputs(std::vector<std::weak_ptr<CaptureDeviceInput>>& out) const;
    size_t enumerateOutputs(std::vector<std::weak_ptr<CaptureDeviceOutput>>& out) const;
    // Empty for an index outside the list.
    std::weak_ptr<CaptureDeviceInput> getInput(int index) const;
    std::weak_ptr<CaptureDeviceOutput> getOutput(int index) const;

    void blockStream(CaptureStream& stream, CaptureStream::AvailableState state, const std::string& reason);
    void unblockStream(CaptureStream& stream);
    void useStream(CaptureStream& stream);

    CriticalSection& getLock() const { return lock; }
    const std::shared_ptr<CaptureStreamGate>& getStreamGate() const { return streamGate; }

    // The deleter a device kind may give the shared pointers of its devices: force-closes every
    // output and input, empties the lists, then waits (outside the device lock, so a thread that
    // needs the lock to let go of its stream can) up to waitMs for other owners to drop the
    // streams, and deletes the device. A stream still held then is reported and cut off from the
    // device (its open fails), never killed.
    struct CaptureDeviceDeleter
    {
        int waitMs = 2000;
        void operator()(CaptureDevice* device) const;
    };

    // Makes a device of kind T (constructed from args) owned with the deleter.
    template <typename T, typename... Args>
    static std::shared_ptr<T> create(Args&&... args)
    {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), CaptureDeviceDeleter{});
    }

protected:
    // Device classes add their streams once, at construction.
    void addInput(std::shared_ptr<CaptureDeviceInput> input);
    void addOutput(std::shared_ptr<CaptureDeviceOutput> output);

    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    std::vector<std::shared_ptr<CaptureDeviceOutput>> outputs;

private:
    std::shared_ptr<CaptureStreamGate> streamGate = std::make_shared<CaptureStreamGate>();
    std::string brand;
    std::string uniqueId;
    std::string name;
    mutable CriticalSection lock{ false, "CaptureDevice::IOInfo" };
};

} // namespace zk
