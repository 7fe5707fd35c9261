#pragma once

#include "core/threads/ZKCriticalSection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class ArtNet;
class DMXShortcutManager;
class DmxInput;
class DmxOutput;

// One way of getting DMX in and out of the machine; owns the inputs and outputs made on it.
class DmxInterface
{
public:
    explicit DmxInterface(std::string name);
    virtual ~DmxInterface();

    // Null when every port address is taken.
    virtual DmxInput* createInput(DMXShortcutManager* manager, uint16_t dalgrid) = 0;
    virtual DmxOutput* createOutput() = 0;

    const std::string& getName() const { return name; }
    size_t getNumInputs() const;
    size_t getNumOutputs() const;
    DmxInput* getInput(size_t index) const;
    DmxOutput* getOutput(size_t index) const;
    bool removeInput(DmxInput* input);
    bool removeOutput(DmxOutput* output);
    // Lets every output send its last frame again when it has been quiet for a second.
    void update();

    // Under the lock, in order.
    void forEachInput(const std::function<void(DmxInput*)>& function) const;
    void forEachOutput(const std::function<void(DmxOutput*)>& function) const;

protected:
    mutable zk::CriticalSection putsLock{ false, "DmxInterface::Puts" };
    std::vector<std::unique_ptr<DmxInput>> inputs;
    std::vector<std::unique_ptr<DmxOutput>> outputs;

private:
    std::string name;
};

class DmxInterfaceArtNet : public DmxInterface
{
public:
    explicit DmxInterfaceArtNet(ArtNet* node);
    ~DmxInterfaceArtNet() override;

    DmxInput* createInput(DMXShortcutManager* manager, uint16_t dalgrid) override;
    DmxOutput* createOutput() override;

    // The port address (subnet << 4 | universe) itself unless an input (or output) has it, else
    // the next free one upward, wrapping; -1 when all 256 are taken.
    int findFreeInputPortAddress(int subnet, int universe) const;
    int findFreeOutputPortAddress(int subnet, int universe) const;

private:
    int findFree(int subnet, int universe, const std::vector<uint8_t>& used) const;

    ArtNet* node;
};

} // namespace qn
