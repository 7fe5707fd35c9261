/*
 * Runs one AJA card: creates its input and output streams, decides which of them may hold the
 * frame stores, and programs the crosspoint routing. enable and disable claim and free frame store
 * channels, routeInput and routeOutput check the connectors and then connect them, and
 * updateConnectionAvailability turns the streams' in-use flags into the connector choices on
 * offer. The static tables tie connector names to SDK values, and the names link an input row to
 * the output row of the same connector. Methods that walk the stream lists hold the device lock
 * and call each other while holding it, so it has to be re-entrant.
 */
#include "video/sources/capture/aja/ZKCaptureDeviceAJA.h"

#include "core/ZKLogger.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAInput.h"
#include "video/sources/capture/aja/ZKCaptureDeviceAJAOutput.h"

#include <cstring>
#include <map>
#include <unistd.h>

namespace zk {

namespace {

// The tables are written with plain integers, which do not convert to the SDK's enum implicitly,
// so each is cast here.
template <typename T>
std::vector<NTV2WidgetID> widgets(std::initializer_list<T> ids)
{
    std::vector<NTV2WidgetID> list;
    for (T id : ids)
        list.push_back(NTV2WidgetID(id));
    return list;
}

// An input connector is a signal source inside the card, so its row carries an output crosspoint.
// outputRow is the mirror image: its connector receives a signal and carries an input crosspoint.
CaptureDeviceAJA::InputConnection inputRow(const char* name, int source, std::initializer_list<int> ids, int crosspoint,
                                           int channel)
{
    return { name, NTV2InputSource(source), widgets(ids), NTV2OutputCrosspointID(crosspoint), NTV2Channel(channel) };
}

CaptureDeviceAJA::OutputConnection outputRow(const char* name, int destination, std::initializer_list<int> ids,
                                             int crosspoint, int channel)
{
    return { name, NTV2OutputDestination(destination), widgets(ids), NTV2InputCrosspointID(crosspoint),
             NTV2Channel(channel) };
}

// Null for an output stream, which lets callers walk mixed or unknown streams and skip those that
// do not fit.
CaptureDeviceAJAInputBase* asInput(CaptureStream* stream)
{
    return dynamic_cast<CaptureDeviceAJAInputBase*>(stream);
}

CaptureDeviceAJAOutputBase* asOutput(CaptureStream* stream)
{
    return dynamic_cast<CaptureDeviceAJAOutputBase*>(stream);
}

// Which kind of stream holds the card's other streams out: the single or the four-link one.
bool isQuad(CaptureStream& stream)
{
    return dynamic_cast<CaptureDeviceAJAInputQuadStream*>(&stream) != nullptr ||
           dynamic_cast<CaptureDeviceAJAOutputQuadStream*>(&stream) != nullptr;
}

// The argument is the stream being blocked, not the one that blocks it: a four-link stream is told
// that a single one is in its way, and a single one that a four-link one is.
const char* sharedChannelReason(CaptureStream& other)
{
    return isQuad(other) ? "Non 4k stream blocks usage" : "In use by 4k stream";
}

// Matches by address first, then by name and value together, so that a copy of a row is found too.
// -1 when the table has no such row.
int referenceRow(const CaptureDeviceAJA::ReferenceSource& source)
{
    const auto& table = CaptureDeviceAJA::ReferenceSources;
    for (size_t i = 0; i < table.size(); ++i)
        if (&table[i] == &source || (table[i].name == source.name && table[i].reference == source.reference))
            return int(i);
    return -1;
}

// The format alone would not identify the row: "Auto-detect" (row 0) and "Unknown" (row 23) both
// carry format 0, so the name has to agree as well.
int displayModeRow(const CaptureDeviceAJA::DisplayMode& mode)
{
    const auto& table = CaptureDeviceAJA::DisplayModes;
    for (size_t i = 0; i < table.size(); ++i)
        if (&table[i] == &mode || (table[i].name == mode.name && table[i].format == mode.format))
            return int(i);
    return -1;
}

} // namespace

// setVideoFormat passes row positions as parameter values, so inserting or reordering rows changes
// what an existing value selects.
const std::vector<CaptureDeviceAJA::DisplayMode> CaptureDeviceAJA::DisplayModes = {
    { "Auto-detect", NTV2VideoFormat(0) },     { "HD 1080i60", NTV2VideoFormat(3) },
    { "HD 1080i50", NTV2VideoFormat(1) },      { "HD 1080i59.94", NTV2VideoFormat(2) },
    { "HD 1080p23.98", NTV2VideoFormat(11) },  { "HD 1080p24", NTV2VideoFormat(12) },
    { "HD 1080p25", NTV2VideoFormat(10) },     { "HD 1080p29.97", NTV2VideoFormat(8) },
    { "HD 1080p30", NTV2VideoFormat(9) },      { "HD 1080p50", NTV2VideoFormat(23) },
    { "HD 1080p59.94", NTV2VideoFormat(24) },  { "HD 1080p60", NTV2VideoFormat(25) },
    { "HD  720p50", NTV2VideoFormat(17) },     { "HD  720p59.94", NTV2VideoFormat(4) },
    { "HD  720p60", NTV2VideoFormat(5) },      { "2k 23.98", NTV2VideoFormat(66) },
    { "2k 24", NTV2VideoFormat(67) },          { "2k 25", NTV2VideoFormat(68) },
    { "NTSC", NTV2VideoFormat(32) },           { "NTSC23.98", NTV2VideoFormat(34) },
    { "PAL", NTV2VideoFormat(33) },            { "NTSC progressive", NTV2VideoFormat(36) },
    { "PAL progressive", NTV2VideoFormat(37) }, { "Unknown", NTV2VideoFormat(0) },
};

// The row position is the value of the reference parameter. Row 0 must remain the free-running
// source, because addReferenceChoices offers that row without checking the hardware.
const std::vector<CaptureDeviceAJA::ReferenceSource> CaptureDeviceAJA::ReferenceSources = {
    { "Internal - free running", NTV2ReferenceSource(3), widgets({ 111 }) },
    { "External", NTV2ReferenceSource(0), widgets({ 111 }) },
    { "HDMI", NTV2ReferenceSource(5), widgets({ 34, 58, 92, 106 }) },
    { "SDI 1", NTV2ReferenceSource(1), widgets({ 10, 12, 98 }) },
    { "SDI 2", NTV2ReferenceSource(2), widgets({ 11, 13, 99 }) },
    { "SDI 3", NTV2ReferenceSource(6), widgets({ 14, 100 }) },
    { "SDI 4", NTV2ReferenceSource(7), widgets({ 15, 101 }) },
    { "SDI 5", NTV2ReferenceSource(8), widgets({ 65 }) },
    { "SDI 6", NTV2ReferenceSource(9), widgets({ 66 }) },
    { "SDI 7", NTV2ReferenceSource(10), widgets({ 67 }) },
    { "SDI 8", NTV2ReferenceSource(11), widgets({ 68 }) },
};

// The name is the key by which routing and availability compare connectors, so an SDI row must be
// spelt exactly as in the output table. The channel of an SDI row also selects the transmitter
// that is switched when the connector changes direction.
const std::vector<CaptureDeviceAJA::InputConnection> CaptureDeviceAJA::VideoInputConnectionTypes = {
    inputRow("SDI 1", 5, { 10, 12, 98 }, 1, 0),
    inputRow("SDI 2", 6, { 11, 13, 99 }, 2, 1),
    inputRow("SDI 3", 7, { 14, 100 }, 48, 2),
    inputRow("SDI 4", 8, { 15, 101 }, 49, 3),
    inputRow("SDI 5", 9, { 65 }, 69, 4),
    inputRow("SDI 6", 10, { 66 }, 70, 5),
    inputRow("SDI 7", 11, { 67 }, 73, 6),
    inputRow("SDI 8", 12, { 68 }, 74, 7),
    inputRow("Analog", 0, { 31 }, 22, 8),
    inputRow("HDMI 1", 1, { 34, 58, 92, 106 }, 23, 8),
    inputRow("HDMI 2", 2, { 107 }, 120, 1),
    inputRow("HDMI 3", 3, { 108 }, 124, 2),
    inputRow("HDMI 4", 4, { 109 }, 125, 3),
};

const std::vector<CaptureDeviceAJA::OutputConnection> CaptureDeviceAJA::VideoOutputConnectionTypes = {
    outputRow("SDI 1", 2, { 16, 20, 102 }, 45, 0),
    outputRow("SDI 2", 3, { 17, 21, 103 }, 47, 1),
    outputRow("SDI 3", 4, { 18, 22, 104 }, 49, 2),
    outputRow("SDI 4", 5, { 19, 23, 105 }, 51, 3),
    outputRow("SDI 5", 6, { 69 }, 53, 4),
    outputRow("SDI 6", 7, { 70 }, 55, 5),
    outputRow("SDI 7", 8, { 71 }, 57, 6),
    outputRow("SDI 8", 9, { 72 }, 59, 7),
    outputRow("Analog", 0, { 32 }, 117, 8),
    outputRow("HDMI 1", 1, { 35, 59, 93, 110 }, 101, 8),
};

// Returns the first match, so format 0 gives row 0, "Auto-detect", and not "Unknown" at the end.
// Format 2 gives row 3. A format outside the table gives -1.
int CaptureDeviceAJA::findDisplayModeRow(NTV2VideoFormat format)
{
    for (size_t i = 0; i < DisplayModes.size(); ++i)
        if (DisplayModes[i].format == format)
            return int(i);
    return -1;
}

// A range test, which relies on the SDK numbering its SDI sources consecutively.
bool CaptureDeviceAJA::isSDIInputSource(NTV2InputSource source)
{
    return source >= NTV2_INPUTSOURCE_SDI1 && source <= NTV2_INPUTSOURCE_SDI8;
}

bool CaptureDeviceAJA::isSDIDestination(NTV2OutputDestination destination)
{
    return destination >= NTV2_OUTPUTDESTINATION_SDI1 && destination <= NTV2_OUTPUTDESTINATION_SDI8;
}

// Packs four characters with the first in the top byte, giving 0x4B455354. Acquiring and releasing
// the card must both use this value.
uint32_t CaptureDeviceAJA::applicationCode()
{
    return (uint32_t('K') << 24) | (uint32_t('E') << 16) | (uint32_t('S') << 8) | uint32_t('T');
}

CaptureDeviceAJA::CaptureDeviceAJA(const std::string& uniqueId, const NTV2DeviceInfo& info)
    : CaptureDevice("AJA", uniqueId, ""), deviceInfo(info), card(info.deviceIndex, "")
{
    NTV2BitFileInfo bitFile;
    // Zeroed first, so that a field the driver leaves alone reads as an empty string.
    std::memset(&bitFile, 0, sizeof(bitFile));
    if (card.DriverGetBitFileInformation(bitFile, NTV2_BITFILE_MAIN))
    {
        // The card fills fixed fields; a missing terminator must not run the log line past them.
        const std::string design(bitFile.designName, strnlen(bitFile.designName, sizeof(bitFile.designName)));
        const std::string date(bitFile.date, strnlen(bitFile.date, sizeof(bitFile.date)));
        const std::string time(bitFile.time, strnlen(bitFile.time, sizeof(bitFile.time)));
        logPrint(INFO, "Found AJA card: %s (fw: %s %s %s) (driver %s)", deviceInfo.identifier.c_str(), design.c_str(),
                 date.c_str(), time.c_str(), card.GetDriverVersionString().c_str());
    }

    // Read before the mode is changed below, because the destructor puts this value back for
    // whoever uses the card next.
    card.GetEveryFrameServices(savedEveryFrameMode);
    card.AcquireStreamForApplication(applicationCode(), int32_t(getpid()));
    // In this mode the application configures the card, so the driver's own services do not
    // compete with the routing set up here.
    card.SetEveryFrameServices(NTV2_OEM_TASKS);

    biDirectionalSDI = NTV2DeviceHasBiDirectionalSDI(deviceInfo.deviceID);
    multiFormat = NTV2DeviceCanDoMultiFormat(deviceInfo.deviceID);
    // Routing starts from an empty matrix, since routeInput and routeOutput only add connections
    // and would otherwise build on whatever was left there.
    card.ClearRouting();

    const uint32_t frameStores = NTV2DeviceGetNumFrameStores(deviceInfo.deviceID);
    const auto streamName = [&](uint32_t i) {
        return "AJA - " + deviceInfo.identifier + " - Stream " + std::to_string(i + 1);
    };
    // A stream needs both a connector and a frame store, so the smaller number decides: 4 frame
    // stores and 8 inputs give 4 streams. Their ids end in _input0 to _input3, while their names
    // count from Stream 1 to Stream 4.
    for (uint32_t i = 0; i < std::min(frameStores, deviceInfo.numVideoInputs); ++i)
        addInput(std::make_shared<CaptureDeviceAJAInput>(*this, uniqueId + "_input" + std::to_string(i), streamName(i),
                                                         i));
    for (uint32_t i = 0; i < std::min(frameStores, deviceInfo.numVideoOutputs); ++i)
        addOutput(std::make_shared<CaptureDeviceAJAOutput>(*this, uniqueId + "_output" + std::to_string(i),
                                                           streamName(i), i));
}

CaptureDeviceAJA::~CaptureDeviceAJA()
{
    {
        // The device drops its streams while the card is still open, before the claim on the card
        // is given up. Popping releases only the device's own share; a stream held elsewhere lives
        // on.
        ScopedLock lock(getLock());
        while (!inputs.empty())
            inputs.pop_back();
        while (!outputs.empty())
            outputs.pop_back();
    }
    // Release needs the same code and process id as the acquisition in the constructor. The card
    // is closed last because the two calls before it still talk to the driver.
    card.ReleaseStreamForApplication(applicationCode(), int32_t(getpid()));
    card.SetEveryFrameServices(savedEveryFrameMode);
    card.Close();
}

// The ids in a list are alternatives, so one that the card has is enough. An empty list gives
// false.
bool CaptureDeviceAJA::hasAnyWidget(const std::vector<NTV2WidgetID>& list) const
{
    for (NTV2WidgetID widget : list)
        if (NTV2DeviceCanDoWidget(deviceInfo.deviceID, widget))
            return true;
    return false;
}

void CaptureDeviceAJA::addReferenceChoices(ParamChoice<unsigned long>& reference)
{
    NTV2ReferenceSource current = NTV2_REFERENCE_FREERUN;
    // When the card cannot report its reference, the choices are still added but none is selected.
    const bool known = card.GetReference(current);
    for (size_t row = 0; row < ReferenceSources.size(); ++row)
    {
        const ReferenceSource& source = ReferenceSources[row];
        // "External" depends on the card having a reference input, not on its widget list. Row 0
        // is offered on any card, and the remaining rows need at least one of their widgets.
        const bool offered = source.reference == NTV2_REFERENCE_EXTERNAL
                                 ? NTV2DeviceGetNumReferenceVideoInputs(deviceInfo.deviceID) != 0
                                 : row == 0 || hasAnyWidget(source.widgets);
        if (!offered)
            continue;
        // The choice's value is the row, not the SDK's reference number, to agree with
        // setReference. A card reporting reference 1 therefore selects row 3, "SDI 1".
        reference.addChoice(source.name, (unsigned long)row);
        if (known && source.reference == current)
            reference.setValue((unsigned long)row, ValueChangeInfo(static_cast<void*>(this)));
    }
}

bool CaptureDeviceAJA::enable(CaptureStream& stream)
{
    // Works in two passes under one lock: the first looks for a conflict and may refuse, the
    // second blocks the streams that share a channel. A refusal thus leaves the others untouched.
    // Conflicts are judged by the in-use flags; a Blocked state is not consulted.
    ScopedLock lock(getLock());
    if (auto* input = asInput(&stream))
    {
        const std::vector<NTV2Channel>& channels = input->getFramebufferChannels();
        for (const auto& output : outputs)
            if (auto* other = asOutput(output.get()); other && other->getStreamInUse() &&
                                                      other->usesFramebufferChannel(channels))
                return false;
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other != input && other->getStreamInUse() &&
                                                   other->usesFramebufferChannel(channels))
                return false;
        // The pass above has shown that none of these is in use, so blocking does not take a frame
        // store from a running stream. An input on channel 0 blocks the output on channel 0 and a
        // four-link stream that includes it, but not a single stream on channel 1.
        for (const auto& output : outputs)
            if (auto* other = asOutput(output.get()); other && other->usesFramebufferChannel(channels))
                blockStream(*other, CaptureStream::Blocked, "Already in use by input.");
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other != input && other->usesFramebufferChannel(channels))
                blockStream(*other, CaptureStream::Blocked, sharedChannelReason(*other));
        // From here the stream counts as in use, and enabling another stream that shares one of
        // its channels is refused.
        useStream(stream);
        return true;
    }
    if (auto* output = asOutput(&stream))
    {
        // The same two passes as for an input, with the roles exchanged.
        const std::vector<NTV2Channel> channels = output->getFramebuffers();
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other->getStreamInUse() &&
                                                   other->usesFramebufferChannel(channels))
                return false;
        for (const auto& each : outputs)
            if (auto* other = asOutput(each.get()); other && other != output && other->getStreamInUse() &&
                                                    other->usesFramebufferChannel(channels))
                return false;
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other->usesFramebufferChannel(channels))
                blockStream(*other, CaptureStream::Blocked, "Already in use by output.");
        for (const auto& each : outputs)
            if (auto* other = asOutput(each.get()); other && other != output && other->usesFramebufferChannel(channels))
                blockStream(*other, CaptureStream::Blocked, sharedChannelReason(*other));
        useStream(stream);
        return true;
    }
    // A stream of neither kind is refused, and CaptureStream::open then returns false without
    // opening it.
    return false;
}

bool CaptureDeviceAJA::disable(CaptureStream& stream)
{
    ScopedLock lock(getLock());
    if (auto* input = asInput(&stream))
    {
        // The stream itself is released first, then those sharing its channels, which are the same
        // ones enable blocked.
        unblockStream(stream);
        const std::vector<NTV2Channel>& channels = input->getFramebufferChannels();
        for (const auto& each : outputs)
            if (auto* other = asOutput(each.get()); other && other->usesFramebufferChannel(channels))
                unblockStream(*other);
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other != input && other->usesFramebufferChannel(channels))
                unblockStream(*other);
        // Has to follow the unblocking, because it works from the in-use flags: run earlier, it
        // would still show this stream's connector as taken.
        updateConnectionAvailability();
        return true;
    }
    if (auto* output = asOutput(&stream))
    {
        unblockStream(stream);
        const std::vector<NTV2Channel> channels = output->getFramebuffers();
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other->usesFramebufferChannel(channels))
                unblockStream(*other);
        for (const auto& each : outputs)
            if (auto* other = asOutput(each.get()); other && other != output && other->usesFramebufferChannel(channels))
                unblockStream(*other);
        updateConnectionAvailability();
        return true;
    }
    return false;
}

bool CaptureDeviceAJA::routeInput(CaptureDeviceAJAInputBase& input)
{
    ScopedLock lock(getLock());
    const std::vector<InputConnection> connections = input.getConnections();
    if (connections.empty())
        return false;
    // Every connector is checked before the card is touched, so a refusal leaves both the SDI
    // directions and the routing as they were.
    for (const InputConnection& connection : connections)
    {
        for (const auto& each : inputs)
            if (auto* other = asInput(each.get()); other && other != &input && other->getStreamInUse() &&
                                                   other->usesConnection(connection))
                return false;
        // With fixed-direction SDI, an input and an output of the same name are separate sockets
        // and cannot collide, so the outputs need no check.
        if (!biDirectionalSDI)
            continue;
        for (const auto& each : outputs)
        {
            auto* other = asOutput(each.get());
            if (!other || !other->getStreamInUse())
                continue;
            // Input and output rows are different types with different SDK values, so the name is
            // the common ground: an output running on "SDI 3" refuses an input on "SDI 3".
            for (const OutputConnection& taken : other->getConnections())
                if (taken.name == connection.name)
                    return false;
        }
    }

    // A two-way SDI connector must stop transmitting before it can receive. The SDI test matters
    // because other rows reuse channel numbers: "HDMI 2" has channel 1, as "SDI 2" does, and must
    // not change that connector's direction.
    if (biDirectionalSDI)
        for (const InputConnection& connection : connections)
            if (isSDIInputSource(connection.inputSource))
                card.SetSDITransmitEnable(connection.channel, false);

    const std::vector<NTV2OutputCrosspointID> crosspoints = input.getCrosspoints();
    const std::vector<ViaCrosspoint> via = input.getCrosspointsVia();
    const bool quad = dynamic_cast<CaptureDeviceAJAInputQuadStream*>(&input) != nullptr;
    // For HDMI 1 the intermediate crosspoints are used only by a four-link stream on a card that
    // cannot convert the quad raster itself. For any other connector, a non-empty list is enough
    // to use them.
    const bool useVia = connections.front().inputSource == NTV2_INPUTSOURCE_HDMI1
                            ? quad && !card.DeviceCanDoHDMIQuadRasterConversion()
                            : !via.empty();
    const std::vector<NTV2Channel>& channels = input.getFramebufferChannels();
    for (size_t i = 0; i < crosspoints.size(); ++i)
    {
        if (!useVia)
        {
            // A route never reaches past the stream's own frame stores.
            if (i >= channels.size())
                break;
            // Connect takes the receiving crosspoint first and the source second: here the frame
            // store's input, then the connector's signal.
            card.Connect(GetFrameBufferInputXptFromChannel(channels[i], false), crosspoints[i], false);
        }
        else
        {
            // Two links share one frame store: links 0 and 1 go to the A and B inputs of
            // channels[0], links 2 and 3 to those of channels[1]. Four links therefore need two
            // channels. The loop also ends when the via list is the shorter one.
            if (i / 2 >= channels.size() || i >= via.size())
                break;
            card.Connect(GetFrameBufferInputXptFromChannel(channels[i / 2], i % 2 == 1), via[i].output, false);
            // Completes the chain for this link: connector to via input, via output to frame
            // store.
            card.Connect(via[i].input, crosspoints[i], false);
        }
    }
    // The connectors were claimed by this route, so the choices offered to the other streams are
    // worked out again.
    updateConnectionAvailability();
    return true;
}

bool CaptureDeviceAJA::routeOutput(CaptureDeviceAJAOutputBase& output)
{
    ScopedLock lock(getLock());
    const std::vector<OutputConnection> connections = output.getConnections();
    if (connections.empty())
        return false;
    // As in routeInput, all the checks come before the first change to the card.
    for (const OutputConnection& connection : connections)
    {
        for (const auto& each : outputs)
            if (auto* other = asOutput(each.get()); other && other != &output && other->getStreamInUse() &&
                                                    other->usesConnection(connection))
                return false;
        for (const auto& each : inputs)
        {
            auto* other = asInput(each.get());
            if (!other || !other->getStreamInUse())
                continue;
            for (const InputConnection& taken : other->getConnections())
                if (taken.name == connection.name)
                    return false;
        }
    }

    // The opposite of routeInput: a two-way connector is switched to transmit. Rows that are not
    // SDI are left out, as their channel does not name an SDI transmitter.
    if (biDirectionalSDI)
        for (const OutputConnection& connection : connections)
            if (isSDIDestination(connection.destination))
                card.SetSDITransmitEnable(connection.channel, true);

    const std::vector<NTV2Channel> framebuffers = output.getFramebuffers();
    const std::vector<NTV2InputCrosspointID> crosspoints = output.getCrosspoints();
    const std::vector<ViaCrosspoint> via = output.getCrosspointsVia();
    const bool quad = dynamic_cast<CaptureDeviceAJAOutputQuadStream*>(&output) != nullptr;
    const bool useVia = connections.front().destination == NTV2_OUTPUTDESTINATION_HDMI
                            ? quad && !card.DeviceCanDoHDMIQuadRasterConversion()
                            : !via.empty();
    for (size_t i = 0; i < crosspoints.size(); ++i)
    {
        if (!useVia)
        {
            if (i >= framebuffers.size())
                break;
            // The signal runs the other way than for an input, so the connector is now the
            // receiving side and the frame store the source.
            card.Connect(crosspoints[i], GetFrameBufferOutputXptFromChannel(framebuffers[i], false, false), false);
        }
        else
        {
            // The same pairing as for inputs: links 0 and 1 leave framebuffers[0] by its first and
            // second output, links 2 and 3 leave framebuffers[1].
            if (i / 2 >= framebuffers.size() || i >= via.size())
                break;
            card.Connect(via[i].input, GetFrameBufferOutputXptFromChannel(framebuffers[i / 2], false, i % 2 == 1),
                         false);
            card.Connect(crosspoints[i], via[i].output, false);
        }
    }
    updateConnectionAvailability();
    return true;
}

void CaptureDeviceAJA::updateConnectionAvailability()
{
    ScopedLock lock(getLock());
    struct Taken
    {
        bool byInput = false;
        bool byOutput = false;
    };
    // One entry per connector name over both tables, so "SDI 1" as input and as output share
    // theirs. The bare index expressions below only create entries, initially free in both
    // directions.
    std::map<std::string, Taken> taken;
    for (const auto& row : VideoInputConnectionTypes)
        taken[row.name];
    for (const auto& row : VideoOutputConnectionTypes)
        taken[row.name];

    for (const auto& each : inputs)
    {
        auto* input = asInput(each.get());
        if (!input || !input->getStreamInUse())
            continue;
        for (const InputConnection& connection : input->getConnections())
        {
            Taken& entry = taken[connection.name];
            entry.byInput = true;
            // A two-way SDI connector has a single socket, so receiving on it also takes it from
            // the outputs. An input on "SDI 3" then disables "SDI 3" for outputs too; on a
            // fixed-direction card only the input side is taken.
            if (biDirectionalSDI && isSDIInputSource(connection.inputSource))
                entry.byOutput = true;
        }
    }
    for (const auto& each : outputs)
    {
        auto* output = asOutput(each.get());
        if (!output || !output->getStreamInUse())
            continue;
        for (const OutputConnection& connection : output->getConnections())
        {
            Taken& entry = taken[connection.name];
            entry.byOutput = true;
            // The reverse case: a two-way connector that transmits is not available to inputs.
            if (biDirectionalSDI && isSDIDestination(connection.destination))
                entry.byInput = true;
        }
    }

    for (const auto& each : inputs)
        if (auto* input = asInput(each.get()))
            for (const auto& [name, entry] : taken)
                input->updateConnectionAvailability(name, !entry.byInput, true);
    for (const auto& each : outputs)
    {
        auto* output = asOutput(each.get());
        if (!output)
            continue;
        const auto& param = output->getConnection();
        const int64_t current = param->getCurrentChoiceIndex();
        const bool inUse = output->getStreamInUse();
        for (size_t i = 0; i < param->getNumChoices(); ++i)
        {
            auto* choice = param->getChoiceByIndex(i);
            if (!choice)
                continue;
            const auto found = taken.find(choice->getName());
            // A running output has itself marked its connector as taken, so its current choice is
            // exempted or it would be disabled by its own use. Another output still sees that
            // connector disabled. A choice whose name is in neither table stays enabled.
            choice->enabled = (inUse && int64_t(i) == current) || found == taken.end() || !found->second.byOutput;
        }
    }
}

void CaptureDeviceAJA::setReference(CaptureStream* origin, const ReferenceSource& source)
{
    // The reference belongs to the whole card, so it is set once here, and the parameters of the
    // other streams are then brought into line. A source that is not in the table still reaches
    // the card, but no parameter follows it.
    card.SetReference(source.reference);
    const int row = referenceRow(source);
    if (row < 0)
        return;
    ScopedLock lock(getLock());
    // The originating stream is skipped, as the change came from there. A null origin updates
    // every stream.
    for (const auto& each : inputs)
        if (auto* input = asInput(each.get()); input && input != origin)
            input->getReference()->setValue((unsigned long)row, ValueChangeInfo(static_cast<void*>(this)));
    for (const auto& each : outputs)
        if (auto* output = asOutput(each.get()); output && output != origin)
            output->getReference()->setValue((unsigned long)row, ValueChangeInfo(static_cast<void*>(this)));
}

void CaptureDeviceAJA::setVideoFormat(CaptureStream* origin, const DisplayMode& mode)
{
    // A multi-format card can run a different format on each channel, so one output's choice does
    // not bind the others.
    if (multiFormat)
        return;
    const int row = displayModeRow(mode);
    if (row < 0)
        return;
    ScopedLock lock(getLock());
    // Only the outputs' parameters are changed, by row number and not by SDK format value. Inputs
    // keep theirs, and the card is not touched here.
    for (const auto& each : outputs)
        if (auto* output = asOutput(each.get()); output && output != origin)
            output->getVideoFormat()->setValue(row, ValueChangeInfo(static_cast<void*>(this)));
}

} // namespace zk
