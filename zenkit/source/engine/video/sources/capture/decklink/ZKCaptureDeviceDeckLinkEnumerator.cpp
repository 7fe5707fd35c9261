/*
 * Collects cards as the DeckLink API announces them and reconciles them with the manager's device
 * list on request. The notification callbacks just edit the list of present cards and tell the
 * listeners; device objects are made and dropped in updateDeviceList. Cards are matched to devices
 * by interface pointer, which works because both the present list and the devices hold references.
 * A card gets a unique name when its device is made and gives it back when the card goes or is
 * left out.
 */
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLinkEnumerator.h"

#include "core/ZKLogger.h"
#include "video/sources/capture/decklink/ZKCaptureDeviceDeckLink.h"

#include <algorithm>
#include <cstdio>

namespace zk {

std::shared_ptr<CaptureDeviceDeckLinkEnumerator> CaptureDeviceDeckLinkEnumerator::create()
{
    return std::shared_ptr<CaptureDeviceDeckLinkEnumerator>(new CaptureDeviceDeckLinkEnumerator(),
                                                            [](CaptureDeviceDeckLinkEnumerator* enumerator) {
                                                                // Uninstalling has to come first: the Release below
                                                                // may delete the object, after which neither it nor
                                                                // its discovery pointer may be touched.
                                                                enumerator->stopEnumerating();
                                                                enumerator->Release();
                                                            });
}

CaptureDeviceDeckLinkEnumerator::CaptureDeviceDeckLinkEnumerator() : CaptureDeviceEnumerator("DECKLINK")
{
    discovery = CreateDeckLinkDiscoveryInstance();
    if (!discovery)
        logPrint(INFO, "Could not create instance of IDeckLinkDiscovery - DeckLink drivers may not be installed or "
                       "not up-to-date.");
    else
        discovery->InstallDeviceNotifications(this);

    if (DeckLinkRef<IDeckLinkAPIInformation> information{ CreateDeckLinkAPIInformationInstance() })
    {
        int64_t version = 0;
        if (information->GetInt(decklink::apiVersion, &version) == S_OK)
        {
            // The version is packed one part per byte from the top: 0x0C040100 prints as 12.4.1,
            // and the lowest byte is not shown. The unsigned type keeps the shift from dragging a
            // sign bit along.
            const auto v = uint32_t(version);
            logPrint(INFO, "DeckLink driver version: %d.%d.%d", int(v >> 24), int((v >> 16) & 0xFF),
                     int((v >> 8) & 0xFF));
        }
    }
}

CaptureDeviceDeckLinkEnumerator::~CaptureDeviceDeckLinkEnumerator()
{
    if (discovery)
        discovery->Release();
    ScopedLockT<CriticalSection> lock(info.lock);
    // This gives back the list's references alone. A CaptureDeviceDeckLink made from one of these
    // cards holds its own through Impl and can outlive the enumerator.
    for (IDeckLink* card : info.present)
        card->Release();
    info.present.clear();
}

HRESULT CaptureDeviceDeckLinkEnumerator::QueryInterface(REFIID iid, void** out)
{
    return answerDeckLinkQuery(iid, out, IID_IDeckLinkDeviceNotificationCallback,
                               static_cast<IDeckLinkDeviceNotificationCallback*>(this));
}

ULONG CaptureDeviceDeckLinkEnumerator::AddRef()
{
    return refs.add();
}

ULONG CaptureDeviceDeckLinkEnumerator::Release()
{
    // The count is kept in a local because the object's members are gone after the delete.
    const ULONG left = refs.remove();
    if (left == 0)
        delete this;
    return left;
}

HRESULT CaptureDeviceDeckLinkEnumerator::DeckLinkDeviceArrived(IDeckLink* card)
{
    logPrint(INFO, "DECKLINK ARRIVED: %#016llx ++++++", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(card)));
    if (!card)
        return S_OK;
    // The reference is taken before the card is put in the list, so a refresh on another thread
    // never sees an entry that the list does not yet own.
    card->AddRef();
    {
        ScopedLockT<CriticalSection> lock(info.lock);
        info.present.push_back(card);
    }
    // The lock is released by now. A listener that starts a refresh, or waits for a thread that is
    // refreshing, would otherwise meet info.lock from the other side and could deadlock.
    callListeners(&CaptureDeviceEnumeratorListener::onCaptureDeviceAdded, CallType::standard);
    return S_OK;
}

HRESULT CaptureDeviceDeckLinkEnumerator::DeckLinkDeviceRemoved(IDeckLink* card)
{
    logPrint(INFO, "DECKLINK REMOVED: %#016llx ------", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(card)));
    {
        ScopedLockT<CriticalSection> lock(info.lock);
        auto it = std::find(info.present.begin(), info.present.end(), card);
        // A card that is not listed has no reference to give back and changes nothing, so the
        // listeners are not told.
        if (it == info.present.end())
            return S_OK;
        info.present.erase(it);
    }
    // This drops the list's reference; a device made for the card keeps it alive until a refresh
    // sorts that device out.
    card->Release();
    callListeners(&CaptureDeviceEnumeratorListener::onCaptureDeviceRemoved, CallType::standard);
    return S_OK;
}

// Known devices move from the old list to the new one, and what stays behind is gone. With devices
// A and B and present cards B and C, B is moved over, C is queued as new, A's name is freed, and
// the list becomes B, C with true returned.
bool CaptureDeviceDeckLinkEnumerator::updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices)
{
    ScopedLockT<CriticalSection> lock(info.lock);
    std::vector<std::shared_ptr<CaptureDevice>> next;
    std::vector<IDeckLink*> added;
    for (IDeckLink* card : info.present)
    {
        auto it = std::find_if(devices.begin(), devices.end(), [card](const std::shared_ptr<CaptureDevice>& device) {
            auto* deckLink = dynamic_cast<CaptureDeviceDeckLink*>(device.get());
            // Comparing addresses is enough because the device holds a reference on its card, so
            // the address cannot pass to another card while the device exists.
            return deckLink && deckLink->getDeckLink() == card;
        });
        if (it != devices.end())
        {
            next.push_back(std::move(*it));
            devices.erase(it);
        }
        else
            added.push_back(card);
    }

    // Devices still in the old list belong to cards that are gone. Their names are freed before
    // new cards are named, so a card unplugged and plugged back between two refreshes takes its
    // old name again.
    const bool removed = !devices.empty();
    for (const auto& device : devices)
    {
        if (auto* deckLink = dynamic_cast<CaptureDeviceDeckLink*>(device.get()))
            names.clearNameForDevice(deckLink->getDeckLink());
    }

    // Cards that are left out below do not count as a change. They never enter the device list, so
    // each later refresh tries them again for as long as they are present.
    bool changed = removed;
    for (IDeckLink* card : added)
    {
        const std::string name = names.getUniqueNameForDevice(card, getDisplayName(card));
        // Through the capture devices' deleter, like every other kind: a stream still held when
        // the card goes is closed and cut off from the device instead of keeping a dangling one.
        auto device = CaptureDevice::create<CaptureDeviceDeckLink>(card, name);
        if (name.empty())
        {
            logPrint(INFO, "Not adding unnamed DeckLink device to the list DeckLink capture devices.");
            names.clearNameForDevice(card);
            continue;
        }
        // A card whose duplex state is inactive arrives here too, since its constructor returns
        // before adding streams.
        if (device->getNumInputs() == 0 && device->getNumOutputs() == 0)
        {
            logPrint(INFO, "Not adding DeckLink device %s because it has no inputs or outputs.", name.c_str());
            // A card left out holds no name: another card of its name would else count past it.
            names.clearNameForDevice(card);
            continue;
        }
        next.push_back(std::move(device));
        changed = true;
    }

    // The old list is replaced last, because the removed devices had to stay alive while their
    // card pointers were used to free the names.
    devices = std::move(next);
    return changed;
}

std::string CaptureDeviceDeckLinkEnumerator::getDisplayName(IDeckLink* card)
{
    DeckLinkString text = nullptr;
    if (!card || card->GetDisplayName(&text) != S_OK)
        return {};
    std::string name = takeDeckLinkString(text);
    // The platform's name buffer holds 63 bytes; a cut never splits a UTF-8 sequence.
    if (name.size() > 63)
    {
        // Index 63 is the first byte to be cut off. If a two-byte character occupies bytes 62 and
        // 63, byte 63 is a continuation byte, so the end moves back to its lead byte at 62 and 62
        // bytes remain.
        size_t end = 63;
        while (end > 0 && (uint8_t(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    std::printf("=============== %s ===============\n\n", name.c_str());
    return name;
}

void CaptureDeviceDeckLinkEnumerator::stopEnumerating()
{
    // The discovery object itself is kept until the destructor; without the API there is nothing
    // to uninstall.
    if (discovery)
        discovery->UninstallDeviceNotifications();
}

void CaptureDeviceDeckLinkEnumerator::addNonRemovableDevices()
{
    ScopedLockT<CriticalSection> lock(info.lock);
    DeckLinkRef<IDeckLinkIterator> iterator{ CreateDeckLinkIteratorInstance() };
    if (!iterator)
    {
        logPrint(INFO, "Could not create instance of IDeckLinkIterator - DeckLink drivers may not be installed.");
        return;
    }
    DeckLinkRef<IDeckLink> card;
    while (iterator->Next(card.put()) == S_OK && card)
    {
        logPrint(INFO, "DECKLINK ITERATE: %#016llx ++++++",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(card.get())));
        auto attributes = queryDeckLink<IDeckLinkAttributes>(card.get(), IID_IDeckLinkAttributes);
        int64_t bus = 0;
        // A card whose bus cannot be read is left out, as it cannot be told apart from a removable
        // one.
        if (!attributes || attributes->GetInt(decklink::attributeInterface, &bus) != S_OK)
            continue;
        if (bus == decklink::busUSB || bus == decklink::busThunderbolt)
        {
            logPrint(INFO, "DECKLINK -- ignore because device is USB or Thunderbolt");
            continue;
        }
        // The iterator's reference passes to the list, so there is no AddRef here as there is in
        // DeckLinkDeviceArrived.
        info.present.push_back(card.release());
    }
}

} // namespace zk
