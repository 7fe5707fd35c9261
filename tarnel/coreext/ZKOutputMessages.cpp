/*
 * Holds the blob's deep copy and the copying of MIDI messages by their type number. Both build a
 * new object and leave the source untouched.
 */
#include "tarnel/coreext/ZKOutputMessages.h"

#include <cstring>

namespace zk {

BlobBaseMessage::BlobBaseMessage(const void* bytes, uint64_t byteCount)
{
    if (!bytes || byteCount == 0)
        return;
    data = std::make_unique<uint8_t[]>(byteCount);
    std::memcpy(data.get(), bytes, byteCount);
    size = byteCount;
}

BlobBaseMessage& BlobBaseMessage::operator=(const BlobBaseMessage& other)
{
    if (this != &other)
    {
        // The copy is made first, so a failed allocation leaves this blob as it was.
        BlobBaseMessage copy(other);
        data = std::move(copy.data);
        size = copy.size;
    }
    return *this;
}

std::unique_ptr<BaseMidiOutputMessage> BaseMidiOutputMessage::copyByType(const BaseMidiOutputMessage& m)
{
    std::unique_ptr<BaseMidiOutputMessage> copy;
    // The stored type picks the class, not the object's real one; type 2 gives null.
    switch (m.getMessageType())
    {
    case 0: copy = std::make_unique<NoteMidiOutputMessage>(m.number, m.channel, m.getValue()); break;
    case 1: copy = std::make_unique<ControllerMidiOutputMessage>(m.number, m.channel, m.getValue()); break;
    case 3: copy = std::make_unique<PitchBendMidiOutputMessage>(m.channel, m.getValue()); break;
    default: return nullptr;
    }
    // The constructors used above take no device name or value type, so both are carried over
    // here.
    copy->deviceName = m.deviceName;
    copy->valueType = m.valueType;
    return copy;
}

} // namespace zk
