#pragma once

// Small pieces of the core library that only the application uses: whether a phase source drives
// a parameter (through a link), a guard of a renderer's matrix stack, the test for changes made in
// the user interface, a source's size, and the base of the control input's output messages.

#include "qn/control/ZKBaseMessage.h"
#include "params/parameters/ZKChangeInfo.h"

#include <cstdint>

namespace zk {

class ParamBase;
class Renderer;

// A link asks its linked parameter's animator (one level only: a link to a link asks the second
// link's own); a link whose parameter is gone answers false.
bool paramHasPhaseSource(const ParamBase& param);
// False for null.
bool paramHasPhaseSource(const ParamBase* param);

// Pushes the renderer's matrix stack and pops it exactly once: at endScope or at destruction.
class ScopedMatrix
{
public:
    explicit ScopedMatrix(Renderer& renderer);
    ~ScopedMatrix();
    ScopedMatrix(const ScopedMatrix&) = delete;
    ScopedMatrix& operator=(const ScopedMatrix&) = delete;

    void endScope();

private:
    Renderer& renderer;
    bool ended = false;
};

// The GUI sources all carry bit 16; so may values without a name.
constexpr bool isGUIChangeSource(ChangeSource source)
{
    return (static_cast<int32_t>(source) & 16) != 0;
}

// A source's width and height; the third field is always 0 and read by nobody.
struct SourceSize
{
    SourceSize() = default;
    SourceSize(int32_t w, int32_t h) : width(w), height(h) {}

    int32_t width = 0;
    int32_t height = 0;
    int32_t third = 0;
};

// The control input's MIDI and OSC output messages: the type says what a message becomes when it
// is sent (0 note, 1 controller, 2 a 14-bit controller pair, 3 pitch bend, 4 OSC).
class BaseOutputMessage : public BaseMessage
{
public:
    int32_t getMessageType() const { return messageType; }
    // Stored as given.
    void setMessageType(int32_t type) { messageType = type; }

protected:
    explicit BaseOutputMessage(int32_t type) : messageType(type) {}

private:
    int32_t messageType;
};

} // namespace zk
