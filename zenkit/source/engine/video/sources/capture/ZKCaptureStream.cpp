/*
 * Keeps one connector's open count, consumer count, availability and mode. The first open asks the
 * device to enable the stream before opening it, and the last close reverses this, all under the
 * usage lock. Availability changes are written under the text lock and announced after it is
 * released. When the device goes, detachFromDevice clears the pointer, after which open fails.
 */
#include "video/sources/capture/ZKCaptureStream.h"

#include "params/parameters/ZKParamContainer.h"
#include "video/sources/capture/ZKCaptureDevice.h"

namespace zk {

CaptureStream::CaptureStream(CaptureDevice& owner)
    : XmlCapable("CaptureStream", ""), settings(std::make_shared<ParamContainer>("Settings", true)), device(&owner),
      gate(owner.getStreamGate())
{
    // The gate is shared with the device, so the stream can sign itself out in its destructor even
    // when the device has already gone.
    std::lock_guard<std::mutex> l(gate->lock);
    gate->live.insert(this);
}

CaptureStream::~CaptureStream()
{
    {
        std::lock_guard<std::mutex> l(gate->lock);
        gate->live.erase(this);
    }
    gate->ended.notify_all();
}

bool CaptureStream::open()
{
    ScopedLock lock(usageLock);
    if (openCount.load() >= 1)
    {
        ++openCount;
        return true;
    }
    // Enabling comes first because the device may refuse when another stream holds the hardware.
    // The count is still 0 here, so a refusal needs no undoing.
    if (!device || !device->enable(*this))
        return false;
    if (!openStream())
    {
        // Gives back what enable claimed; otherwise the streams it blocked would stay blocked by a
        // stream that never opened.
        device->disable(*this);
        return false;
    }
    openCount.store(1);
    return true;
}

bool CaptureStream::close(bool force)
{
    ScopedLock lock(usageLock);
    const int32_t count = openCount.load();
    if (count <= 0)
        return true;
    // With three holders a normal close goes from 3 to 2 and returns. A forced one carries on,
    // closes the stream and ends at 0, so the holders' own later closes find nothing to do.
    openCount.store(count - 1);
    if (count != 1 && !force)
        return true;
    closeStream();
    if (!force && device)
        device->disable(*this);
    openCount.store(0);
    return true;
}

void CaptureStream::start(double, const TimeUnit&, const TimeUnit&)
{
    ++runCount;
}

void CaptureStream::stop(const TimeUnit&)
{
    // Unpaired stops must not wrap the count round to 4 billion consumers.
    uint32_t count = runCount.load();
    // A failed exchange reloads count, so the test against zero is repeated on the fresh value.
    while (count > 0 && !runCount.compare_exchange_weak(count, count - 1))
    {
    }
}

void CaptureStream::use()
{
    {
        std::lock_guard<std::mutex> lock(textLock);
        inUse.store(true);
        state.store(Available);
        stateReason.clear();
    }
    // Called outside the text lock, which is not recursive: a synchronous listener that asks for
    // the state reason would otherwise deadlock.
    notifyListeners();
}

void CaptureStream::block(AvailableState newState, const std::string& reason)
{
    {
        std::lock_guard<std::mutex> lock(textLock);
        inUse.store(false);
        state.store(newState);
        stateReason = reason;
    }
    notifyListeners();
}

void CaptureStream::unblock()
{
    {
        std::lock_guard<std::mutex> lock(textLock);
        inUse.store(false);
        state.store(Available);
        stateReason.clear();
    }
    notifyListeners();
}

void CaptureStream::notifyListeners()
{
    listeners.callListeners(&CaptureStreamListener::onCaptureStreamChanged, *this, CallType::standard);
}

std::pair<uint32_t, uint32_t> CaptureStream::getSize() const
{
    const uint64_t both = size.load();
    return { uint32_t(both >> 32), uint32_t(both) };
}

std::string CaptureStream::getDisplayName() const
{
    std::lock_guard<std::mutex> lock(textLock);
    return displayName;
}

std::string CaptureStream::getUniqueId() const
{
    std::lock_guard<std::mutex> lock(textLock);
    return uniqueId;
}

std::string CaptureStream::getStreamStateReason() const
{
    std::lock_guard<std::mutex> lock(textLock);
    return stateReason;
}

CaptureDevice* CaptureStream::getDevice() const
{
    ScopedLock lock(const_cast<CriticalSection&>(usageLock));
    return device;
}

void CaptureStream::setUniqueId(const std::string& id)
{
    std::lock_guard<std::mutex> lock(textLock);
    uniqueId = id;
}

void CaptureStream::setDisplayName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(textLock);
    displayName = name;
}

void CaptureStream::setSize(uint32_t width, uint32_t height)
{
    // The width is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // 1920x1080 is stored as 1920 * 2^32 + 1080, and getSize splits it again.
    size.store((uint64_t(width) << 32) | height);
}

void CaptureStream::setInterlaceMode(InterlaceMode mode)
{
    interlaceMode.store(mode);
}

void CaptureStream::setTiming(int64_t duration, int64_t scale)
{
    frameDuration.store(duration);
    timeScale.store(scale);
}

void CaptureStream::detachFromDevice()
{
    ScopedLock lock(usageLock);
    // Opened again by a holder after the device's forced close: closed once more, for good.
    if (openCount.load() > 0)
        closeStream();
    openCount.store(0);
    device = nullptr;
}

XmlNode* CaptureStream::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = createElement(pool);
    if (XmlNode* container = settings->writeState(pool, force))
        element->append_node(container);
    return element;
}

void CaptureStream::readStateDerived(const XmlNode* node)
{
    if (!node)
        return;
    // Without a "CaptureStream" child the settings keep their present values.
    if (const XmlNode* stream = node->first_node("CaptureStream"))
        settings->findAndRead(stream);
}

} // namespace zk
