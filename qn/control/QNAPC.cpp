/*
 * Drives the Akai APC pad controllers over MIDI: it asks a port for its identity, recognises the
 * model from the reply, sets the device's mode and names the values its pads take.
 * startDetection() sends the request and handleDetectionMessage() settles the state and model.
 * surfaceDetected() then picks a mode and passes it to setMode(), which needs the model byte from
 * the reply. The value descriptions depend on the detected model too.
 */
#include "qn/control/QNAPC.h"

#include "qn/control/QNMidiController.h"
#include "core/ZKLogger.h"

namespace qn {

namespace {

// Indexed by the MIDI value sent to an APC40 mkII pad. describeValues() reads all 128 entries, so
// a shorter list would leave null pointers to be appended to a string.
const char* const kPalette[128] = {
    "000000", "1E1E1E", "7F7F7F", "FFFFFF", "FF4C4C", "FF0000", "590000", "190000",
    "FFBD6C", "FF5400", "591D00", "271B00", "FFFF4C", "FFFF00", "595900", "191900",
    "88FF4C", "54FF00", "1D5900", "142B00", "4CFF4C", "00FF00", "005900", "001900",
    "4CFF5E", "00FF19", "00590D", "001902", "4CFF88", "00FF55", "00591D", "001F12",
    "4CFFB7", "00FF99", "005935", "001912", "4CC3FF", "00A9FF", "004152", "001019",
    "4C88FF", "0055FF", "001D59", "000819", "4C4CFF", "0000FF", "000059", "000019",
    "874CFF", "5400FF", "190064", "0F0030", "FF4CFF", "FF00FF", "590059", "190019",
    "FF4C87", "FF0054", "59001D", "220013", "FF1500", "993500", "795100", "436400",
    "033900", "005735", "00547F", "0000FF", "00454F", "2500CC", "7F7F7F", "202020",
    "FF0000", "BDFF2D", "AFED06", "64FF09", "108B00", "00FF87", "00A9FF", "002AFF",
    "3F00FF", "7A00FF", "B21A7D", "402100", "FF4A00", "88E106", "72FF15", "00FF00",
    "3BFF26", "59FF71", "38FFCC", "5B8AFF", "3151C6", "877FE9", "D31DFF", "FF005D",
    "FF7F00", "B9B000", "90FF00", "835D07", "392b00", "144C10", "0D5038", "15152A",
    "16205A", "693C1C", "A8000A", "DE513D", "D86A1C", "FFE126", "9EE12F", "67B50F",
    "1E1E30", "DCFF6B", "80FFBD", "9A99FF", "8E66FF", "404040", "757575", "E0FFFF",
    "A00000", "350000", "1AD000", "074200", "B9B000", "3F3100", "B35F00", "4B1502",
};

// These are the model bytes of the identity reply; setMode() sends the same byte back in its
// message.
constexpr uint8_t kAPCmini = 0x28;
constexpr uint8_t kAPC40mkII = 0x29;
constexpr uint8_t kAPC40 = 0x73;
constexpr uint8_t kUnknownModel = 0x7B;

} // namespace

APC::APC(MidiController* c, std::string port) : ControlSurface(c, std::move(port))
{
    name = "Akai APC";
    options.set("Akai APC Mode", "title");
    options.set("Generic Mode", "option");
    options.set("Ableton Live Mode", "option");
    options.set("Alternate Ableton Live Mode (recomended)", "option");
    options.set("3", "default");
}

// A null result is what makes handleDetectionMessage() refuse a reply, so a new model has to be
// named here before it can be detected.
const char* APC::modelName(uint8_t id)
{
    switch (id)
    {
    case kAPCmini: return "Akai APCmini";
    case kAPC40mkII: return "Akai APC40 mkII";
    case kAPC40: return "Akai APC40";
    case kUnknownModel: return "Akai Unknown model";
    default: return nullptr;
    }
}

ControlSurfaceCentre* APC::centre() const
{
    return controller ? controller->getControlSurfaceCentre() : nullptr;
}

// Acts only while detecting; in other states a message changes nothing. The first message that is
// not a known APC's identity ends the detection as NotDetected, without waiting for another.
int32_t APC::handleDetectionMessage(const juce::MidiMessage& message)
{
    if (state != Detecting)
        return state;
    // A whole sysex (F0 ... F7) whose data bytes are all there before any is read.
    const uint8_t* bytes = message.getRawData();
    const int size = bytes ? message.getRawDataSize() : 0;
    const bool whole = size >= 2 && bytes[0] == 0xF0 && bytes[size - 1] == 0xF7;
    const uint8_t* data = whole ? bytes + 1 : nullptr;
    const int dataSize = whole ? size - 2 : 0;
    const char* model = nullptr;
    // With F0 and F7 stripped, an identity reply reads 7E, device, 06 02, manufacturer 47, model.
    // The device byte data[1] is not compared, so a reply from any device number is accepted. In
    // F0 7E 00 06 02 47 29 ... F7, data[5] is 29 and names the APC40 mkII.
    if (data && dataSize >= 6 && dataSize <= kMaxReplyDataBytes && data[0] == 0x7E && data[2] == 0x06 &&
        data[3] == 0x02 && data[4] == 0x47)
    {
        modelId = data[5];
        model = modelName(modelId);
    }
    if (!model)
    {
        zk::logPrint(zk::INFO, "Akai APC: the reply on port %s is not an APC's identity (%d bytes)", portName.c_str(),
                     size);
        state = NotDetected;
        return state;
    }
    name = model;
    modelKnown = true;
    // The mkII numbers index kPalette. The APCmini and APC40 share the second set, whose numbers
    // match miniColours in describeValues(): connected 1 is green, disconnected 3 red, previewing
    // 6 blinking yellow and both together 5 yellow. The unknown model gets no list here because
    // the meaning of its values is not known.
    if (modelId == kAPC40mkII)
        namedValues = { { "Empty", 0 }, { "Disconnected", 1 }, { "Previewing", 28 }, { "Connected", 3 },
                        { "Connected & previewing", 13 } };
    else if (modelId != kUnknownModel)
        namedValues = { { "Empty", 0 }, { "Disconnected", 3 }, { "Previewing", 6 }, { "Connected", 1 },
                        { "Connected & previewing", 5 } };
    state = Detected;
    return state;
}

void APC::setMode(int m)
{
    // A mode outside 1 to 3 is ignored, and both the device and the stored mode stay as they were.
    if (m < 1 || m > 3)
        return;
    // One made by name has no model byte yet: it keeps the mode for the APC recognised later on
    // its port, which sends it.
    if (modelKnown)
    {
        // The mode travels as 0x40 + (m - 1), so modes 1, 2 and 3 are sent as 40, 41 and 42 hex.
        const uint8_t message[] = { 0xF0, 0x47, 0x7F, modelId, 0x60, 0x00, 0x04,
                                    static_cast<uint8_t>(0x40 + (m - 1)), 0x04, 0x00, 0x00, 0xF7 };
        sendToPort(juce::MidiMessage(message, sizeof message));
    }
    // The configured surface for this name and port takes the mode as well, so the two agree. Its
    // field is written directly because calling its setMode() could send the message again and
    // start another lookup. The cast skips a surface of another kind.
    if (ControlSurfaceCentre* c = centre())
        if (const auto configured = c->findConfiguredSurface(getName(), portName))
            if (auto* apc = dynamic_cast<APC*>(configured.get()); apc && apc != this)
                apc->mode = m;
    mode = m;
}

// The universal MIDI identity request. The answer arrives later as a separate message for
// handleDetectionMessage().
void APC::startDetection()
{
    const uint8_t request[] = { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };
    sendToPort(juce::MidiMessage(request, sizeof request));
}

void APC::surfaceDetected()
{
    // The mode comes from the surface already known on this port, else from the configured one
    // with this name and port, else from the default. Each path ends in setMode(), so the newly
    // found device is told its mode too.
    ControlSurfaceCentre* c = centre();
    if (c)
    {
        if (const auto earlier = c->findSurface(portName))
        {
            setMode(earlier->getMode());
            return;
        }
        if (const auto configured = c->findConfiguredSurface(getName(), portName))
        {
            setMode(configured->getMode());
            return;
        }
    }
    setMode(kDefaultMode);
}

// Returns whether the values of this message are described. Off and On are entered for every note
// before the model is looked at, so they are in the map even when the result is false, as for note
// 60 on a detected mkII.
bool APC::describeValues(const RawInputMessage& message, std::map<int, std::string>& names) const
{
    const bool note = message.getKind() == MIDINote;
    if (note)
    {
        names[0] = "Off";
        names[127] = "On";
    }
    if (state != Detected)
        return note;
    const int n = message.getMidiNumber();
    const auto set = [&](int value, const char* text) { names[value] = name + text; };
    const auto miniColours = [&] {
        set(1, ": Green");
        set(2, ": Blink green");
        set(3, ": Red");
        set(4, ": Blink Red");
        set(5, ": Yellow");
        set(6, ": Blink Yellow");
        set(127, ": Green");
    };
    switch (modelId)
    {
    case kAPCmini:
        if (!note || n > 63)
            return false;
        miniColours();
        return true;
    case kAPC40:
        // Notes 48 to 90 are described, but only 52 and 82 to 86 (on, blink) and 53 to 57
        // (colours) get more than Off and On.
        if (!note || n < 48 || n > 90)
            return false;
        if (n == 52 || (n >= 82 && n <= 86))
        {
            set(1, ": On");
            set(2, ": Blink");
        }
        else if (n >= 53 && n <= 57)
            miniColours();
        return true;
    case kAPC40mkII:
        if (!note)
            return false;
        if (n < 48 || (n >= 82 && n <= 86))
        {
            // Replaces Off and On as well, since here each value is a colour: 3 reads "Akai APC40
            // mkII: #FFFFFF".
            for (int v = 0; v < 128; ++v)
                names[v] = name + ": #" + kPalette[v];
            return true;
        }
        if (n == 66)
        {
            set(1, ": Yellow");
            // Value 0 keeps Off, while 127 changes from On to Orange.
            for (int v = 2; v < 128; ++v)
                set(v, ": Orange");
            return true;
        }
        if (n == 52)
        {
            set(1, ": On");
            set(2, ": Blink");
            return true;
        }
        return false;
    default: return note;
    }
}

std::map<std::string, double> APC::getNamedValues() const
{
    std::map<std::string, double> values;
    // Scales MIDI values to 0 ... 1, so 127 would be 1.0 and the mkII's 28 becomes about 0.22.
    for (const auto& [n, v] : namedValues)
        values[n] = v / 127.0;
    return values;
}

// The list repeats the four names modelName() can return; a model added in one place has to be
// added in the other.
APCFactory::APCFactory(MidiController* c)
    : ControlSurfaceFactory(c, { "Akai APCmini", "Akai APC40 mkII", "Akai APC40", "Akai Unknown model" })
{
}

// One class serves all four names. The new surface is called "Akai APC" until a reply tells its
// model, and the caller owns it.
std::unique_ptr<ControlSurface> APCFactory::create(const std::string& portName) const
{
    return std::make_unique<APC>(controller, portName);
}

} // namespace qn
