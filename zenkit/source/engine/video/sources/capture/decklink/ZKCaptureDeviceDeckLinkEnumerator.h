#pragma once

// Keeps the list of present DeckLink cards from the API's device discovery and, on the capture-
// device manager's refresh, turns each card into one CaptureDeviceDeckLink with a unique name.
// Without the API (the factory functions answer null) it lists nothing.
//
// Threads: arrivals and removals come on the API's notification thread; updateDeviceList runs on
// the manager's refreshing thread under the manager's lock. The present list and the name book
// are guarded by "CaptureDeviceDeckLinkEnumerator.info"; listeners are called outside it.

#include "core/threads/ZKCriticalSection.h"
#include "video/sources/capture/ZKCaptureDeviceEnumerator.h"
#include "video/sources/capture/decklink/ZKDeckLinkHelpers.h"

#include <memory>
#include <string>
#include <vector>

namespace zk {

class CaptureDeviceDeckLinkEnumerator : public CaptureDeviceEnumerator, public IDeckLinkDeviceNotificationCallback
{
public:
    // The shared pointer's deleter uninstalls the notifications and then releases the object,
    // which goes once the API has let go of it too.
    static std::shared_ptr<CaptureDeviceDeckLinkEnumerator> create();

    bool updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices) override;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT DeckLinkDeviceArrived(IDeckLink* card) override;
    HRESULT DeckLinkDeviceRemoved(IDeckLink* card) override;

    // The card's display name, at most 63 bytes; empty when the card does not answer.
    static std::string getDisplayName(IDeckLink* card);
    void stopEnumerating();
    // Adds the cards an iterator yields except USB and Thunderbolt ones (nothing calls it; the
    // discovery keeps the list).
    void addNonRemovableDevices();

    struct Info
    {
        CriticalSection lock{ false, "CaptureDeviceDeckLinkEnumerator.info" };
        std::vector<IDeckLink*> present; // one reference held per entry
    };

protected:
    CaptureDeviceDeckLinkEnumerator();
    ~CaptureDeviceDeckLinkEnumerator() override;

private:
    IDeckLinkDiscovery* discovery = nullptr;
    Info info;
    CaptureDeviceEnumerator::UniqueDeviceNames<IDeckLink*> names;
    DeckLinkRefCount refs{};
};

} // namespace zk
