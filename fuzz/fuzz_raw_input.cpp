// MIDI bytes as the input callback passes them: a run of messages, each a length byte (1 to 4
// bytes follow), a time byte and the message. Each goes to the constructors, the monitor's
// description and the 14-bit pairing, which must only combine controller pairs into 14-bit values
// in 0..1.
#include "qn/control/QNRawInputMessage.h"
#include "core/ZKLogger.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        zk::Logger::SetPrintHook(nullptr);
        return true;
    }();
    (void)quiet;
    qn::Midi14BitPairingTable table;
    double seconds = 0.0;
    size_t i = 0;
    while (i + 2 < size)
    {
        const size_t length = 1 + data[i] % 4;
        seconds += data[i + 1] / 1000.0;
        i += 2;
        if (i + length > size)
            break;
        const juce::MidiMessage message(data + i, static_cast<int>(length), seconds);
        i += length;

        const qn::RawInputMessage plain(message);
        const qn::RawInputMessage named(message, std::string(reinterpret_cast<const char*>(data), i % 7));
        if (plain.getKind() > qn::MIDIPitchWheel || plain.getValue() < 0.0 || plain.getValue() > 1.0)
            std::abort();
        if ((plain.getKey() & 0xFFFFFF) != (named.getKey() & 0xFFFFFF))
            std::abort();
        plain.getDescription();
        const qn::MidiMessageDescription d = qn::RawInputMessage::describeMidiMessage(message);
        if (d.type.empty() || d.channel.empty() || d.data.empty())
            std::abort();

        if (const auto combined = qn::RawInputMessage::pairController14Bit(table, plain))
        {
            if (combined->getKind() != qn::MIDIController14Bit || combined->getMidiNumber() > 31 ||
                combined->getValue() < 0.0 || combined->getValue() > 1.0 + 1e-12 ||
                ((combined->getKey() >> 16) & 0xFF) != uint64_t(combined->getMidiNumber() + 32))
                std::abort();
            combined->getDescription();
        }
        qn::RawInputMessage copy(plain);
        copy.set14Bit(true);
        if (copy.has14BitPartner() && copy.getMidiNumber() >= 32)
            std::abort();
        copy.setControllerNumber(data[i - 1]);
        copy.getDescription();
    }
    return 0;
}
