#pragma once

// One AJA card as a capture device: it owns the card handle, makes one input and one output
// stream per frame store, decides which streams may run together (streams share frame stores
// and connectors), routes a stream's connectors to its frame stores when it opens, and keeps
// the genlock reference and (on single-format cards) the output video format the same on every
// stream. It also holds the tables of video modes, references and connectors the streams offer.
//
// Threads: arbitration, routing, availability and the propagation of reference and format run
// under the device lock, which is re-entrant: setting another stream's parameter calls that
// stream's listener, which may call back into the device on the same thread.

#include "params/parameters/ZKParamChoice.h"
#include "video/sources/capture/ZKCaptureDevice.h"
#include "video/sources/capture/aja/ntv2/ZKNTV2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class CaptureDeviceAJAInputBase;
class CaptureDeviceAJAOutputBase;

// One intermediate widget that a four-link route passes through.
struct ViaCrosspoint
{
    NTV2InputCrosspointID input;
    NTV2OutputCrosspointID output;
};

class CaptureDeviceAJA : public CaptureDevice
{
public:
    struct DisplayMode
    {
        std::string name;
        NTV2VideoFormat format;
    };

    struct ReferenceSource
    {
        std::string name;
        NTV2ReferenceSource reference;
        std::vector<NTV2WidgetID> widgets;
    };

    struct InputConnection
    {
        std::string name;
        NTV2InputSource inputSource;
        std::vector<NTV2WidgetID> widgets;
        // The signal the connector delivers into the routing matrix.
        NTV2OutputCrosspointID crosspoint;
        // The channel tied to the connector; NTV2_CHANNEL_INVALID where none is.
        NTV2Channel channel;
    };

    struct OutputConnection
    {
        std::string name;
        NTV2OutputDestination destination;
        std::vector<NTV2WidgetID> widgets;
        // The connector's input in the routing matrix.
        NTV2InputCrosspointID crosspoint;
        NTV2Channel channel;
    };

    // Row positions are the values of the streams' "Video Format", "Reference" and "Connection"
    // choices. Built once, never changed.
    static const std::vector<DisplayMode> DisplayModes;
    static const std::vector<ReferenceSource> ReferenceSources;
    static const std::vector<InputConnection> VideoInputConnectionTypes;
    static const std::vector<OutputConnection> VideoOutputConnectionTypes;

    // The row of a format in DisplayModes (the first one), or -1.
    static int findDisplayModeRow(NTV2VideoFormat format);
    static bool isSDIInputSource(NTV2InputSource source);
    static bool isSDIDestination(NTV2OutputDestination destination);

    CaptureDeviceAJA(const std::string& uniqueId, const NTV2DeviceInfo& info);
    ~CaptureDeviceAJA() override;

    // Under the device lock: false for a stream that is not an AJA stream, or (enable) whose
    // frame stores another in-use stream holds.
    bool enable(CaptureStream& stream) override;
    bool disable(CaptureStream& stream) override;

    // Called by a stream's open: false (and the card untouched) when a connector is taken.
    bool routeInput(CaptureDeviceAJAInputBase& input);
    bool routeOutput(CaptureDeviceAJAOutputBase& output);
    // Enables or disables every connection choice of every stream by what in-use streams hold.
    void updateConnectionAvailability();
    // The card's reference, mirrored into the "Reference" of every stream but the origin.
    void setReference(CaptureStream* origin, const ReferenceSource& source);
    // On a single-format card, the "Video Format" of every output but the origin; nothing on a
    // multi-format card.
    void setVideoFormat(CaptureStream* origin, const DisplayMode& mode);

    // The card has the connector when it offers any one of these widgets.
    bool hasAnyWidget(const std::vector<NTV2WidgetID>& widgets) const;
    // Offers the ReferenceSources rows this card can lock to (value: row index) and selects the
    // card's current reference. Parameter changes the device makes carry the device as
    // originator: a listener seeing it knows the device is alive and holds its lock.
    void addReferenceChoices(ParamChoice<unsigned long>& reference);

    CNTV2Card& getCard() { return card; }
    const NTV2DeviceInfo& getDeviceInfo() const { return deviceInfo; }
    NTV2DeviceID getDeviceID() const { return deviceInfo.deviceID; }
    bool hasBiDirectionalSDI() const { return biDirectionalSDI; }
    bool isMultiFormat() const { return multiFormat; }

    // "KEST": the code the card is held under for this application.
    static uint32_t applicationCode();

private:
    NTV2DeviceInfo deviceInfo;
    CNTV2Card card;
    NTV2EveryFrameTaskMode savedEveryFrameMode = NTV2_DISABLE_TASKS;
    bool biDirectionalSDI = false;
    bool multiFormat = false;
};

} // namespace zk
