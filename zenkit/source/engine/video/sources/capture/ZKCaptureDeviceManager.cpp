/*
 * Merges the streams of the devices its enumerators report into one input list and one output
 * list, and makes video sources from the inputs by unique id. A notice from the change detector or
 * an enumerator leads to refreshDevices, which rebuilds both lists under info.lock; if a device
 * came or went, the deviceChanges listeners are told afterwards. Changes of single streams are
 * passed on through streamChanges. Once released is set, refreshes do nothing, which is what lets
 * shutdown take the enumerators and devices apart in steps.
 */
#include "video/sources/capture/ZKCaptureDeviceManager.h"

#include "core/ZKLogger.h"
#include "devices/detectors/ZKDeviceChangeDetector.h"
#include "video/sources/capture/ZKCaptureDevice.h"
#include "video/sources/capture/ZKCaptureDeviceInput.h"
#include "video/sources/capture/ZKCaptureDeviceOutput.h"
#include "video/sources/capture/ZKCaptureDeviceVideoSource.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAEnumerator.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkEnumerator.h"
#include "video/sources/capture/osx/ZKCaptureDeviceAVFEnumerator.h"

namespace zk {

namespace {

// The platform's enumerators in the order their streams are listed: DeckLink, AJA, then cameras
// once their layer exists.
std::vector<std::shared_ptr<CaptureDeviceEnumerator>> createPlatformEnumerators()
{
    std::vector<std::shared_ptr<CaptureDeviceEnumerator>> enumerators;
    enumerators.push_back(CaptureDeviceDeckLinkEnumerator::create());
    enumerators.push_back(CaptureDeviceAJAEnumerator::create());
    enumerators.push_back(CaptureDeviceAVFEnumerator::create());
    return enumerators;
}

template <typename Stream>
std::weak_ptr<Stream> findStream(const std::vector<std::weak_ptr<Stream>>& list, const std::string& uniqueId)
{
    // Locking keeps the stream alive while its id is read. Expired entries are skipped, and the
    // first match wins if an id occurs twice.
    for (const auto& weak : list)
        if (std::shared_ptr<Stream> stream = weak.lock(); stream && stream->getUniqueId() == uniqueId)
            return stream;
    return {};
}

template <typename Stream>
std::weak_ptr<Stream> streamAt(const std::vector<std::weak_ptr<Stream>>& list, size_t index)
{
    return index < list.size() ? list[index] : std::weak_ptr<Stream>();
}

} // namespace

CaptureDeviceManager::CaptureDeviceManager(DeviceChangeDetector& changeDetector) : detector(changeDetector)
{
    // Held until the first list is complete, so a notice on another thread waits in
    // refreshDevices. That function takes the lock again on this thread, so the lock must allow
    // nested use.
    ScopedLock lock(info.lock);
    detector.addListener(*this, false);
    for (std::shared_ptr<CaptureDeviceEnumerator>& enumerator : createPlatformEnumerators())
        addEnumeratorLocked(std::move(enumerator));
    refreshDevices();
}

CaptureDeviceManager::~CaptureDeviceManager()
{
    // Order matters: first no more hotplug notices, then the flag that turns a refresh still on
    // its way into nothing, then the enumerators, and the devices last. Clearing the devices
    // earlier would let a late refresh fill the lists again.
    detector.removeListener(*this);
    released = true;
    stopEnumeratingDevices();
    clearDevices();
}

void CaptureDeviceManager::addEnumeratorLocked(std::shared_ptr<CaptureDeviceEnumerator> enumerator)
{
    if (!enumerator)
        return;
    enumerator->addListener(*this, false);
    info.enumerators.push_back(std::move(enumerator));
}

void CaptureDeviceManager::addEnumerator(std::shared_ptr<CaptureDeviceEnumerator> enumerator)
{
    ScopedLock lock(info.lock);
    // Checked under the lock: an enumerator added after stopEnumeratingDevices took the list would
    // keep this manager as its listener.
    if (released)
        return;
    addEnumeratorLocked(std::move(enumerator));
    refreshDevices();
}

size_t CaptureDeviceManager::getNumInputDevices() const
{
    ScopedLock lock(info.lock);
    return info.inputs.size();
}

size_t CaptureDeviceManager::getNumOutputDevices() const
{
    ScopedLock lock(info.lock);
    return info.outputs.size();
}

std::weak_ptr<CaptureDeviceInput> CaptureDeviceManager::getDeviceInput(size_t index) const
{
    ScopedLock lock(info.lock);
    return streamAt(info.inputs, index);
}

std::weak_ptr<CaptureDeviceOutput> CaptureDeviceManager::getDeviceOutput(size_t index) const
{
    ScopedLock lock(info.lock);
    return streamAt(info.outputs, index);
}

std::weak_ptr<CaptureDeviceInput> CaptureDeviceManager::getDeviceInput(const std::string& uniqueId) const
{
    ScopedLock lock(info.lock);
    return findStream(info.inputs, uniqueId);
}

std::weak_ptr<CaptureDeviceOutput> CaptureDeviceManager::getDeviceOutput(const std::string& uniqueId) const
{
    ScopedLock lock(info.lock);
    return findStream(info.outputs, uniqueId);
}

void CaptureDeviceManager::unsubscribeStreamsLocked()
{
    // The weak pointers are the way back to the streams, so the listener comes off before the
    // lists are cleared.
    for (const auto& weak : info.inputs)
        if (auto input = weak.lock())
            input->getListeners().removeListener(*this);
    for (const auto& weak : info.outputs)
        if (auto output = weak.lock())
            output->getListeners().removeListener(*this);
    info.inputs.clear();
    info.outputs.clear();
}

bool CaptureDeviceManager::refreshDevices()
{
    ScopedLock lock(info.lock);
    if (released)
        return false;
    // Everything is unsubscribed and listed anew, so a stream that stays is subscribed once, not
    // once per refresh.
    unsubscribeStreamsLocked();
    bool changed = false;
    for (const auto& enumerator : info.enumerators)
    {
        // The device list is kept from one refresh to the next under the enumerator's name, so
        // names must differ or two enumerators would work on the same list.
        std::vector<std::shared_ptr<CaptureDevice>>& devices = info.devices[enumerator->getName()];
        if (enumerator->updateDeviceList(devices))
            changed = true;
        for (const auto& device : devices)
        {
            if (!device)
                continue;
            // These calls append, so an index holds only until the next refresh: with two inputs
            // on the first device and one on the second, the latter is at 2 and moves to 0 when
            // the first device goes.
            device->enumerateInputs(info.inputs);
            device->enumerateOutputs(info.outputs);
        }
    }
    for (const auto& weak : info.inputs)
        if (auto input = weak.lock())
            input->getListeners().addListener(*this, false);
    for (const auto& weak : info.outputs)
        if (auto output = weak.lock())
            output->getListeners().addListener(*this, false);
    return changed;
}

void CaptureDeviceManager::stopEnumeratingDevices()
{
    std::vector<std::shared_ptr<CaptureDeviceEnumerator>> dropped;
    {
        ScopedLock lock(info.lock);
        dropped.swap(info.enumerators);
    }
    // Removing the listener waits for the enumerator's notices in progress on other threads, and
    // those wait for the lock in refreshDevices (which then finds nothing to do); an enumerator's
    // owner stops its notifications as it goes, which may wait for such a thread too. So both
    // happen outside the lock.
    for (const auto& enumerator : dropped)
        enumerator->removeListener(*this);
    dropped.clear();
}

void CaptureDeviceManager::release()
{
    released = true;
    stopEnumeratingDevices();
    // Taken only now because stopEnumeratingDevices has to wait for other threads without it.
    ScopedLock lock(info.lock);
    unsubscribeStreamsLocked();
    info.devices.clear();
}

void CaptureDeviceManager::clearDevices()
{
    // Unlike release, this leaves the released flag alone, so while the manager is in use a later
    // refresh lists the devices again.
    ScopedLock lock(info.lock);
    unsubscribeStreamsLocked();
    info.devices.clear();
}

bool CaptureDeviceManager::isHotplugCategory(DeviceCategory category)
{
    return category == DEVICE_USB || category == DEVICE_PCI || static_cast<int32_t>(category) == 5;
}

void CaptureDeviceManager::DeviceGotConnected(DeviceCategory category)
{
    if (isHotplugCategory(category))
        onCaptureDeviceAdded();
}

void CaptureDeviceManager::DeviceGotDisconnected(DeviceCategory category)
{
    if (isHotplugCategory(category))
        onCaptureDeviceRemoved();
}

void CaptureDeviceManager::onCaptureDeviceAdded()
{
    // The lock taken in refreshDevices is free again when the listeners run. If detector and
    // enumerator both report the same device, the second refresh finds no change and stays silent.
    if (refreshDevices())
        deviceChanges.callListeners<DeviceCategory>(&DeviceChangeListener::DeviceGotConnected, DEVICE_CAPTURE,
                                                    CallType::standard);
}

void CaptureDeviceManager::onCaptureDeviceRemoved()
{
    // The notice decides between connected and disconnected, not the list: a refresh here that
    // also finds a new device still announces a disconnect.
    if (refreshDevices())
        deviceChanges.callListeners<DeviceCategory>(&DeviceChangeListener::DeviceGotDisconnected, DEVICE_CAPTURE,
                                                    CallType::standard);
}

void CaptureDeviceManager::onCaptureStreamChanged(CaptureStream& stream)
{
    streamChanges.callListeners<CaptureStream&>(&CaptureStreamListener::onCaptureStreamChanged, stream,
                                                CallType::standard);
}

VideoSource* CaptureDeviceManager::createSource(const std::string& uniqueId)
{
    std::shared_ptr<CaptureDeviceInput> input = getDeviceInput(uniqueId).lock();
    if (!input)
    {
        logPrint(ERROR, "Failed to create source from unique id: %s", uniqueId.c_str());
        return nullptr;
    }
    if (!input->open())
    {
        logPrint(INFO, "Failed to open input for unique id: %s.", uniqueId.c_str());
        return nullptr;
    }
    // The open just made is the source's from here on; it closes it when it goes.
    auto* source = new CaptureDeviceVideoSource(input);
    source->setCreator(this);
    return source;
}

VideoSource* CaptureDeviceManager::createSourceFromXML(const XmlNode* node)
{
    if (!node || !node->first_node("CaptureSource"))
        return nullptr;
    // Made without an input and returned whatever readState finds, so a source can exist while its
    // device is absent.
    auto* source = new CaptureDeviceVideoSource();
    source->readState(node, false);
    source->setCreator(this);
    return source;
}

VideoSource* CaptureDeviceManager::createSource(std::weak_ptr<XmlState>)
{
    // A preset alone does not say which input is meant, so no source is made.
    return nullptr;
}

XmlNode* CaptureDeviceManager::saveSourceToXML(XmlPool& pool, XmlCapable* capable)
{
    // Null or another kind of object gives a null source here; the element is still written, with
    // an empty deviceId. The caller has to attach it to the node that createSourceFromXML later
    // searches.
    auto* source = dynamic_cast<CaptureDeviceVideoSource*>(capable);
    XmlNode* element = pool.allocate_node(rapidxml::node_element, "CaptureSource");
    const std::string deviceId = source ? source->getDeviceId() : std::string();
    element->append_attribute(createAttribute(pool, "deviceId", deviceId));
    return element;
}

} // namespace zk
