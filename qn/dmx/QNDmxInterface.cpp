/*
 * Keeps the inputs and outputs of a DMX interface and finds free port addresses for the Art-Net
 * kind. Creation, lookup, removal and iteration all go through putsLock, which guards both lists.
 * Creating holds that lock from the search for an address to the insertion, so two threads cannot
 * be given the same one. The pointers handed out are borrowed: the lists own the objects, and
 * removal destroys them.
 */
#include "qn/dmx/QNDmxInterface.h"

#include "core/threads/ZKScopedLock.h"
#include "qn/dmx/QNDmxInput.h"
#include "qn/dmx/QNDmxOutput.h"
#include "qn/dmx/QNDmxOutputArtNet.h"

#include <algorithm>

namespace qn {

namespace {

using Hold = zk::ScopedLockT<zk::CriticalSection>;

// Erasing deletes the element, so the caller's pointer is dead after true. A pointer that is not
// in the list, null included, gives false and changes nothing.
template <typename T>
bool eraseFrom(std::vector<std::unique_ptr<T>>& list, T* element)
{
    const auto it = std::find_if(list.begin(), list.end(), [element](const auto& p) { return p.get() == element; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

DmxInterface::DmxInterface(std::string n) : name(std::move(n)) {}

DmxInterface::~DmxInterface() = default;

size_t DmxInterface::getNumInputs() const
{
    Hold hold(putsLock);
    return inputs.size();
}

size_t DmxInterface::getNumOutputs() const
{
    Hold hold(putsLock);
    return outputs.size();
}

DmxInput* DmxInterface::getInput(size_t index) const
{
    Hold hold(putsLock);
    // The lock covers the lookup only; the pointer stays valid until the input is removed or the
    // interface destroyed.
    return index < inputs.size() ? inputs[index].get() : nullptr;
}

DmxOutput* DmxInterface::getOutput(size_t index) const
{
    Hold hold(putsLock);
    return index < outputs.size() ? outputs[index].get() : nullptr;
}

bool DmxInterface::removeInput(DmxInput* input)
{
    Hold hold(putsLock);
    return eraseFrom(inputs, input);
}

bool DmxInterface::removeOutput(DmxOutput* output)
{
    Hold hold(putsLock);
    return eraseFrom(outputs, output);
}

void DmxInterface::update()
{
    Hold hold(putsLock);
    for (const auto& output : outputs)
        output->update();
}

void DmxInterface::forEachInput(const std::function<void(DmxInput*)>& function) const
{
    // The lock is held while the function runs, so other threads cannot change the list. The
    // function itself must not add or remove inputs, as that would invalidate the iteration.
    Hold hold(putsLock);
    for (const auto& input : inputs)
        function(input.get());
}

void DmxInterface::forEachOutput(const std::function<void(DmxOutput*)>& function) const
{
    Hold hold(putsLock);
    for (const auto& output : outputs)
        function(output.get());
}

DmxInterfaceArtNet::DmxInterfaceArtNet(ArtNet* n) : DmxInterface("ArtNet"), node(n) {}

DmxInterfaceArtNet::~DmxInterfaceArtNet()
{
    // Inputs and outputs go before the interface they point back to.
    Hold hold(putsLock);
    inputs.clear();
    outputs.clear();
}

DmxInput* DmxInterfaceArtNet::createInput(DMXShortcutManager* manager, uint16_t dalgrid)
{
    Hold hold(putsLock);
    // The search takes putsLock again on the same thread, so the lock has to be re-entrant. The
    // first input gets address 0, the next 1 while 0 is still in use.
    const int p = findFreeInputPortAddress(0, 0);
    if (p < 0)
        return nullptr;
    // The address splits into its two halves: 18 becomes subnet 1, universe 2.
    inputs.push_back(std::make_unique<DmxInputArtNet>(node, manager, dalgrid, static_cast<uint8_t>(p >> 4),
                                                      static_cast<uint8_t>(p & 15)));
    return inputs.back().get();
}

DmxOutput* DmxInterfaceArtNet::createOutput()
{
    Hold hold(putsLock);
    // Checks only that an address is left; the number found is not passed on to the new output.
    if (findFreeOutputPortAddress(0, 0) < 0)
        return nullptr;
    outputs.push_back(std::make_unique<DmxOutputArtNet>(node, this));
    return outputs.back().get();
}

int DmxInterfaceArtNet::findFree(int subnet, int universe, const std::vector<uint8_t>& used) const
{
    // The eight-bit type does the wrapping: from subnet 15, universe 15, which is 255, the next
    // candidate is 0.
    auto candidate = static_cast<uint8_t>((subnet << 4) | universe);
    // Bounded: once all 256 addresses are taken there is no answer.
    for (int tries = 0; tries < 256; ++tries, ++candidate)
        if (std::find(used.begin(), used.end(), candidate) == used.end())
            return candidate;
    return -1;
}

int DmxInterfaceArtNet::findFreeInputPortAddress(int subnet, int universe) const
{
    Hold hold(putsLock);
    std::vector<uint8_t> used;
    for (const auto& input : inputs)
    {
        // The cast holds because createInput() puts only this kind in the list. Addresses are read
        // afresh each time, since subnet and universe are parameters that can change after
        // creation.
        const auto* a = static_cast<const DmxInputArtNet*>(input.get());
        used.push_back(static_cast<uint8_t>((a->getSubnet() << 4) | a->getUniverse()));
    }
    return findFree(subnet, universe, used);
}

int DmxInterfaceArtNet::findFreeOutputPortAddress(int subnet, int universe) const
{
    Hold hold(putsLock);
    std::vector<uint8_t> used;
    for (const auto& output : outputs)
    {
        const auto* a = static_cast<const DmxOutputArtNet*>(output.get());
        used.push_back(static_cast<uint8_t>((a->getSubnet() << 4) | a->getUniverse()));
    }
    return findFree(subnet, universe, used);
}

} // namespace qn
