#pragma once

// Feedback messages: the state of one parameter on its way out to a controller, as OSC (an
// address and at most one typed argument) or MIDI (a kind, a channel, a number and a value in
// 0..1 for an output device), and the destinations that take them.

#include "tarnel/coreext/ZKCoreUtilities.h"
#include "math/ZKColor.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace zk {

class ValueBaseMessage
{
public:
    explicit ValueBaseMessage(double v = 0.0) { setValue(v); }
    double getValue() const { return value; }
    // NaN is stored as 0.
    void setValue(double v) { value = std::isnan(v) ? 0.0 : v; }

private:
    double value = 0.0;
};

class StringBaseMessage
{
public:
    explicit StringBaseMessage(std::string t = {}) : text(std::move(t)) {}
    std::string text;
};

class ColorBaseMessage
{
public:
    explicit ColorBaseMessage(Color c = Color()) : color(c) {}
    Color color;
};

// Owns a copy of the bytes; no array for a size of 0.
class BlobBaseMessage
{
public:
    BlobBaseMessage() = default;
    BlobBaseMessage(const void* bytes, uint64_t byteCount);
    BlobBaseMessage(const BlobBaseMessage& other) : BlobBaseMessage(other.data.get(), other.size) {}
    BlobBaseMessage& operator=(const BlobBaseMessage& other);

    const uint8_t* getData() const { return data.get(); }
    uint64_t getSize() const { return size; }

private:
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
};

// valueType: 1 float, 2 integer, 4 string, 5 colour, 6 blob, 7 no argument.
class BaseOscOutputMessage : public BaseOutputMessage
{
public:
    explicit BaseOscOutputMessage(std::string a) : BaseOutputMessage(4), address(std::move(a)) {}
    ~BaseOscOutputMessage() override = default;
    virtual std::unique_ptr<BaseOscOutputMessage> clone() const = 0;

    std::string address;
};

class ValueOscOutputMessage : public BaseOscOutputMessage, public ValueBaseMessage
{
public:
    ValueOscOutputMessage(std::string a, double v) : BaseOscOutputMessage(std::move(a)), ValueBaseMessage(v)
    {
        valueType = 1;
    }
    ValueOscOutputMessage(std::string a, int v) : BaseOscOutputMessage(std::move(a)), ValueBaseMessage(v)
    {
        valueType = 2;
    }
    std::unique_ptr<BaseOscOutputMessage> clone() const override
    {
        return std::make_unique<ValueOscOutputMessage>(*this);
    }
};

class StringOscOutputMessage : public BaseOscOutputMessage, public StringBaseMessage
{
public:
    StringOscOutputMessage(std::string a, std::string t) : BaseOscOutputMessage(std::move(a)), StringBaseMessage(std::move(t))
    {
        valueType = 4;
    }
    std::unique_ptr<BaseOscOutputMessage> clone() const override
    {
        return std::make_unique<StringOscOutputMessage>(*this);
    }
};

class ColorOscOutputMessage : public BaseOscOutputMessage, public ColorBaseMessage
{
public:
    ColorOscOutputMessage(std::string a, Color c) : BaseOscOutputMessage(std::move(a)), ColorBaseMessage(c)
    {
        valueType = 5;
    }
    std::unique_ptr<BaseOscOutputMessage> clone() const override
    {
        return std::make_unique<ColorOscOutputMessage>(*this);
    }
};

class BlobOscOutputMessage : public BaseOscOutputMessage, public BlobBaseMessage
{
public:
    BlobOscOutputMessage(std::string a, const void* bytes, uint64_t byteCount)
        : BaseOscOutputMessage(std::move(a)), BlobBaseMessage(bytes, byteCount)
    {
        valueType = 6;
    }
    std::unique_ptr<BaseOscOutputMessage> clone() const override
    {
        return std::make_unique<BlobOscOutputMessage>(*this);
    }
};

class NoArgumentOscOutputMessage : public BaseOscOutputMessage
{
public:
    explicit NoArgumentOscOutputMessage(std::string a) : BaseOscOutputMessage(std::move(a)) { valueType = 7; }
    std::unique_ptr<BaseOscOutputMessage> clone() const override
    {
        return std::make_unique<NoArgumentOscOutputMessage>(*this);
    }
};

// messageType 0 note, 1 controller, 2 a 14-bit controller, 3 pitch bend; the value is a fraction.
class BaseMidiOutputMessage : public BaseOutputMessage, public ValueBaseMessage
{
public:
    BaseMidiOutputMessage(int32_t type, uint8_t c, double v) : BaseOutputMessage(type), ValueBaseMessage(v), channel(c) {}
    BaseMidiOutputMessage(int32_t type, uint8_t c, std::string device, double v)
        : BaseOutputMessage(type), ValueBaseMessage(v), deviceName(std::move(device)), channel(c)
    {
    }
    // A copy of the class the type names (note, controller, pitch bend); none for another type.
    static std::unique_ptr<BaseMidiOutputMessage> copyByType(const BaseMidiOutputMessage& message);

    std::string deviceName; // empty: every enabled output
    uint8_t channel = 0;    // 0..15
    uint8_t number = 0;     // note or controller
};

class NoteMidiOutputMessage : public BaseMidiOutputMessage
{
public:
    NoteMidiOutputMessage(uint8_t n, uint8_t c, double v) : BaseMidiOutputMessage(0, c, v) { number = n; }
};

class ControllerMidiOutputMessage : public BaseMidiOutputMessage
{
public:
    ControllerMidiOutputMessage(uint8_t n, uint8_t c, double v) : BaseMidiOutputMessage(1, c, v) { number = n; }
};

class PitchBendMidiOutputMessage : public BaseMidiOutputMessage
{
public:
    PitchBendMidiOutputMessage(uint8_t c, double v) : BaseMidiOutputMessage(3, c, v) {}
};

class BaseOutputDestination
{
public:
    virtual ~BaseOutputDestination() = default;
};

template <typename Message>
class OutputDestination : public BaseOutputDestination
{
public:
    virtual void send(const Message& message) = 0;
};

} // namespace zk
