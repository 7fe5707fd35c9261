/*
 * Runs the DMX inputs and outputs through a list of interfaces, the first being Art-Net, and keeps
 * their settings in an XML state file. A thread calls update on each interface at intervals, while
 * the Art-Net node asks back for the current ports through callbacks installed at construction.
 * Inputs are numbered across all interfaces, and a change to one of their parameters saves the
 * whole state. Loading sets the node's name and adapter first, restarts the node and then
 * recreates the inputs through createInput. Separate mutexes guard the instance and the adapter
 * name, and neither may be held while calling code that takes it again.
 */
#include "qn/dmx/QNDmxController.h"

#include "qn/control/QNShortcutManagers.h"
#include "core/ZKLogger.h"
#include "core/files/ZKFile.h"
#include "core/xml/ZKXmlUtils.h"
#include "qn/dmx/QNDmxInput.h"
#include "qn/dmx/QNDmxInterface.h"
#include "qn/dmx/QNDmxOutput.h"
#include "qn/dmx/QNDmxOutputArtNet.h"
#include "params/xml/ZKXmlTools.h"

#include <memory>

namespace qn {

namespace {

// Longer than the pause between update passes, so a thread that has just begun its 100 ms wait has
// time to notice the stop request.
constexpr uint32_t kStopWaitMs = 500;
constexpr uint32_t kKeepAliveMs = 100;

std::mutex instanceLock;
// Callers hold instanceLock. The function-local static exists from its first use, independent of
// the initialization order of other statics.
std::unique_ptr<DmxController>& instance()
{
    static std::unique_ptr<DmxController> controller;
    return controller;
}

// The (subnet, universe) of each input or output of an interface, in order.
template <typename Kind, typename Each>
std::vector<std::pair<uint8_t, uint8_t>> portsOf(const DmxInterface* in, Each each)
{
    // Stays empty for a null interface. The cast below is unchecked, so Kind must be the type the
    // interface really holds.
    std::vector<std::pair<uint8_t, uint8_t>> ports;
    if (in)
        (in->*each)([&](auto* element) {
            const auto* a = static_cast<const Kind*>(element);
            ports.emplace_back(a->getSubnet(), a->getUniverse());
        });
    return ports;
}

ArtNet::Options& nextOptions()
{
    static ArtNet::Options options;
    return options;
}

} // namespace

DmxController& DmxController::getInstance()
{
    DmxController* made = nullptr;
    {
        std::lock_guard<std::mutex> hold(instanceLock);
        if (instance())
            return *instance();
        instance().reset(new DmxController(nextOptions()));
        made = instance().get();
    }
    // Loading can create inputs and call listeners, which may ask for the instance; under
    // instanceLock, which is not recursive, that would deadlock.
    made->loadState();
    return *made;
}

DmxController* DmxController::getInstanceWithoutCreating()
{
    std::lock_guard<std::mutex> hold(instanceLock);
    return instance().get();
}

void DmxController::deleteInstance()
{
    std::unique_ptr<DmxController> gone;
    {
        std::lock_guard<std::mutex> hold(instanceLock);
        gone = std::move(instance());
    }
    // Destroyed outside the lock: listeners told of removed inputs may ask for the instance.
    gone.reset();
}

void DmxController::setNodeOptions(ArtNet::Options options)
{
    // Copied when a controller is made, so a call after that affects only the next controller.
    std::lock_guard<std::mutex> hold(instanceLock);
    nextOptions() = std::move(options);
}

ArtNet::Options DmxController::withPorts(ArtNet::Options options)
{
    // Kept as a member because readStateDerived picks its default adapter from the same source.
    listing = options.listing ? options.listing : InterfaceSource(listSystemInterfaces);
    // Poll replies name our inputs as the node's output ports and our outputs as its inputs.
    if (!options.outputPorts)
        options.outputPorts = [this] { return portsOf<DmxInputArtNet>(getInterface(0), &DmxInterface::forEachInput); };
    if (!options.inputPorts)
        options.inputPorts = [this] { return portsOf<DmxOutputArtNet>(getInterface(0), &DmxInterface::forEachOutput); };
    return options;
}

DmxController::DmxController(ArtNet::Options options)
    : zk::Thread("DmxControllerThread"), zk::XmlCapable("DmxController", "DmxControllerInstance"),
      artNet(*this, withPorts(std::move(options)))
{
    setStorage(STORAGE_ALWAYS);
    // Has to be interface 0: the port callbacks ask for that index and cast its elements to the
    // Art-Net types.
    interfaces.push_back(std::make_unique<DmxInterfaceArtNet>(&artNet));
    // Comes after the list is filled, since run() walks the interfaces without taking a lock.
    start();
}

DmxController::~DmxController()
{
    // The update thread and the node are stopped before the inputs are removed, as both work with
    // the interfaces from threads of their own.
    stop();
    artNet.stop();
    for (const auto& i : interfaces)
        while (DmxInput* input = i->getInput(0))
            removeInput(input);
}

void DmxController::setDMXShortcutManager(DMXShortcutManager* manager)
{
    // Stored before the pass over the inputs, because createInput reads it: an input made from now
    // on gets the new manager.
    shortcutManager.store(manager);
    // The inputs hand frames to the manager on the node's thread: a manager that goes away (its
    // destructor sets null) must not be inside a pass when this returns.
    forEachInput([manager](DmxInput* input) { input->setDMXShortcutManager(manager); });
}

DMXShortcutManager* DmxController::getDMXShortcutManager() const
{
    return shortcutManager.load();
}

DmxInput* DmxController::createInput(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= interfaces.size())
    {
        ZK_LOG_ESCAPE("createInput", "Cannot create DmxInput, interface choice is out of range.");
        return nullptr;
    }
    // Loaded once, so the pointer tested is the pointer handed to the input.
    DMXShortcutManager* manager = shortcutManager.load();
    if (!manager)
    {
        ZK_LOG_ESCAPE("createInput", "Cannot create DmxInput, DMXShortcutManager not installed in DmxController");
        return nullptr;
    }
    // Finds the lowest number that no input of any interface uses: 0, 1 and 3 taken give 2. The
    // walk cannot be cut short, so the flag has to remember an earlier match.
    uint16_t number = 0;
    for (bool taken = true; taken;)
    {
        taken = false;
        forEachInput([&](DmxInput* input) { taken = taken || input->getDalgrid() == number; });
        if (taken)
            ++number;
    }
    DmxInput* input = interfaces[static_cast<size_t>(index)]->createInput(manager, number);
    if (!input)
    {
        ZK_LOG_ESCAPE("createInput", "Cannot create DmxInput, every port address is in use.");
        return nullptr;
    }
    // From here on a change to any of these parameters reaches valueChanged and is saved.
    input->getParams()->forEachParam([this](zk::ParamBase& p) { p.addListener(*this, true); });
    callListeners(&DmxControllerListener::inputAdded, zk::CallType::standard);
    return input;
}

bool DmxController::removeInput(DmxInput* input)
{
    if (!input)
        return false;
    // Looks for the pointer by comparison alone, so an input that is not held here is refused
    // before anything is read through it.
    bool held = false;
    for (const auto& i : interfaces)
        i->forEachInput([&](DmxInput* in) { held = held || in == input; });
    if (!held)
        return false;
    input->getParams()->forEachParam([this](zk::ParamBase& p) { p.removeListener(*this); });
    // Copied now, because the input is not to be touched once its interface has removed it.
    const uint16_t d = input->getDalgrid();
    for (const auto& i : interfaces)
        if (i->removeInput(input))
        {
            callListeners(&DmxControllerListener::inputRemoved, zk::CallType::standard);
            break;
        }
    // Closes the gap in the numbering: removing 1 from 0, 1, 2, 3 turns 2 and 3 into 1 and 2.
    forEachInput([d](DmxInput* in) {
        if (in->getDalgrid() > d)
            in->decrementDalgrid();
    });
    return true;
}

DmxOutput* DmxController::createOutput(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= interfaces.size())
    {
        ZK_LOG_ESCAPE("createOutput", "Cannot create DmxOutput, interface choice is out of range.");
        return nullptr;
    }
    DmxOutput* output = interfaces[static_cast<size_t>(index)]->createOutput();
    if (!output)
        ZK_LOG_ESCAPE("createOutput", "Cannot create DmxOutput, every port address is in use.");
    return output;
}

bool DmxController::removeOutput(DmxOutput* output)
{
    // Asks the interfaces in turn and stops at the first that held the output.
    for (const auto& i : interfaces)
        if (i->removeOutput(output))
            return true;
    return false;
}

DmxInterface* DmxController::getInterface(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < interfaces.size() ? interfaces[static_cast<size_t>(index)].get()
                                                                          : nullptr;
}

size_t DmxController::getNumInputs() const
{
    size_t n = 0;
    for (const auto& i : interfaces)
        n += i->getNumInputs();
    return n;
}

DmxInput* DmxController::getInput(size_t index) const
{
    for (const auto& i : interfaces)
    {
        const size_t n = i->getNumInputs();
        if (index < n)
            return i->getInput(index);
        // Makes the index relative to the next interface: with 2 and 3 inputs, index 3 is input 1
        // of the second. An index past the last input ends in null.
        index -= n;
    }
    return nullptr;
}

void DmxController::forEachInput(const std::function<void(DmxInput*)>& function) const
{
    for (const auto& i : interfaces)
        i->forEachInput(function);
}

std::unique_ptr<zk::ParamChoice<int>> DmxController::createInterfaceChoiceParam() const
{
    // Each choice's value is the interface's position, which is the index createInput and
    // createOutput expect.
    auto choice = std::make_unique<zk::ParamChoice<int>>("Dmx Interface", 0, 0);
    for (size_t i = 0; i < interfaces.size(); ++i)
        choice->addChoice(interfaces[i]->getName(), static_cast<int>(i));
    return choice;
}

ArtNet& DmxController::getArtNet()
{
    artNet.ensureStarted();
    return artNet;
}

std::string DmxController::getBindAdapter() const
{
    std::lock_guard<std::mutex> hold(adapterLock);
    return bindAdapter;
}

void DmxController::setBindAdapter(const std::string& name)
{
    {
        // Released before saveState, which reads the name through getBindAdapter and would
        // deadlock on this mutex.
        std::lock_guard<std::mutex> hold(adapterLock);
        bindAdapter = name;
    }
    saveState();
    // After the name is stored, so anything that reads it during the restart gets the new one.
    artNet.restart();
}

void DmxController::setStateFile(const juce::String& path)
{
    const bool changed = path != stateFile;
    stateFile = path;
    if (changed && getInstanceWithoutCreating() == this)
    {
        // Loaded before saving, since the opposite order would overwrite the new file's contents
        // with the current state. Setting the same path again does neither.
        loadState();
        saveState();
    }
}

void DmxController::loadState()
{
    if (stateFile.isEmpty())
        return;
    zk::XmlUtils::loadXmlFromFile(zk::File(stateFile.toStdString()), *this);
}

void DmxController::saveState()
{
    if (stateFile.isEmpty())
        return;
    zk::XmlUtils::writeXmlToFile(zk::File(stateFile.toStdString()), *this, false, false);
}

bool DmxController::start()
{
    // A second call on a running thread only sets its priority again.
    if (isThreadRunning())
        setPriority(7);
    else
        startThread(7);
    return true;
}

bool DmxController::stop()
{
    // Reported by the core when it does not end in time; never killed.
    return stopThreadNow(kStopWaitMs);
}

void DmxController::run()
{
    while (!threadShouldStop())
    {
        // The stop flag is tested between passes, so a pass under way is completed first.
        for (const auto& i : interfaces)
            i->update();
        wait(kKeepAliveMs);
    }
}

void DmxController::valueChanged(zk::ParamBase&, zk::ChangeInfo)
{
    saveState();
}

zk::XmlNode* DmxController::writeStateDerived(zk::XmlPool& pool, bool)
{
    zk::XmlNode* element = zk::createNode(pool, "DmxController");
    element->append_attribute(zk::createAttribute(pool, "automapEnabled", automapEnabled.load()));
    element->append_attribute(zk::createAttribute(pool, "artNetName", artNet.getName()));
    element->append_attribute(zk::createAttribute(pool, "bindAdapter", getBindAdapter()));
    zk::XmlNode* list = zk::createNode(pool, "Inputs");
    for (const auto& i : interfaces)
        i->forEachInput([&](DmxInput* input) {
            zk::XmlNode* entry = zk::createNode(pool, "Input");
            // Stored by name because readStateDerived matches the interface by name, not by
            // position.
            entry->append_attribute(zk::createAttribute(pool, "Interface", i->getName()));
            // Without a parameter state the entry is still written, so the input itself is
            // recreated on loading.
            if (zk::XmlNode* state = input->getParams()->writeState(pool, false))
                entry->append_node(state);
            list->append_node(entry);
        });
    element->append_node(list);
    return element;
}

void DmxController::readStateDerived(const zk::XmlNode* node)
{
    if (const zk::XmlAttribute* a = node->first_attribute("automapEnabled"))
    {
        // Starts from the current value and is stored only after a successful read, so a missing
        // or unreadable attribute changes nothing.
        bool on = automapEnabled.load();
        if (zk::readAttribute(a, &on))
            automapEnabled.store(on);
    }
    artNet.setNodeName(zk::readAttribute(node->first_attribute("artNetName"), artNet.getName()));
    {
        // Written directly rather than through setBindAdapter, which would save the state before
        // the inputs below have been recreated.
        std::lock_guard<std::mutex> hold(adapterLock);
        if (const zk::XmlAttribute* a = node->first_attribute("bindAdapter"))
            bindAdapter.assign(a->value(), a->value_size());
        // Covers both a missing attribute with no earlier name and an empty one: the first listed
        // interface is taken, or "lo0" when the list is empty.
        if (bindAdapter.empty())
        {
            const auto listed = getNetworkInterfaces(true, listing);
            bindAdapter = listed.empty() ? std::string("lo0") : listed.front().getName();
        }
    }
    // One restart, after both the name and the adapter are set and with adapterLock released.
    artNet.restart();
    const zk::XmlNode* list = node->first_node("Inputs");
    if (!list)
        return;
    for (const zk::XmlNode* entry = list->first_node("Input"); entry; entry = entry->next_sibling("Input"))
    {
        const zk::XmlAttribute* named = entry->first_attribute("Interface");
        // An entry without an interface name is skipped, and one whose name matches no interface
        // creates nothing.
        if (!named)
            continue;
        const std::string name(named->value(), named->value_size());
        for (size_t i = 0; i < interfaces.size(); ++i)
        {
            if (interfaces[i]->getName() != name)
                continue;
            // The input first gets a free number like any new one, then the saved parameters are
            // read over its initial values. When createInput fails, the entry is passed over and
            // the next one is tried.
            if (DmxInput* input = createInput(static_cast<int>(i)))
            {
                auto params = input->getParams();
                if (const zk::XmlNode* state = entry->first_node(params->getNodeName().c_str()))
                    params->readState(state, true);
            }
            break;
        }
    }
}

} // namespace qn
