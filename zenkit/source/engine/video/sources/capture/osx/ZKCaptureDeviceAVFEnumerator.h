#pragma once

// Lists the connected cameras of the media layer that deliver video (alone or muxed), except
// those made by "Blackmagic Design", whose cards the DeckLink enumerator serves. It learns of
// arrivals and removals from the capture-device manager's refreshes, which hot-plug notices set
// off.
//
// Threads: updateDeviceList runs on the manager's refreshing thread under the manager's lock.

#include "video/sources/capture/ZKCaptureDeviceEnumerator.h"

#include <memory>
#include <vector>

namespace zk {

class CaptureDeviceAVFEnumerator : public CaptureDeviceEnumerator
{
public:
    static std::shared_ptr<CaptureDeviceAVFEnumerator> create();
    ~CaptureDeviceAVFEnumerator() override = default;

    bool updateDeviceList(std::vector<std::shared_ptr<CaptureDevice>>& devices) override;

protected:
    CaptureDeviceAVFEnumerator();
};

} // namespace zk
