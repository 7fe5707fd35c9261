#pragma once

#include "core/signals/ZKBroadcaster.h"
#include "core/threads/ZKThread.h"
#include "core/xml/ZKXmlCapable.h"
#include "qn/dmx/QNArtNet.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class DMXShortcutManager;
class DmxInput;
class DmxInterface;
class DmxOutput;

class DmxControllerListener
{
public:
    virtual ~DmxControllerListener() = default;
    virtual void inputAdded() = 0;
    virtual void inputRemoved() = 0;
};

// The process's DMX side: the Art-Net node, the interfaces with their inputs and outputs, a
// thread that keeps the outputs' frames alive, and the configuration in an optional state file.
// Inputs reach shortcuts through the DMX shortcut manager, which installs itself here.
class DmxController : public zk::Broadcaster<DmxControllerListener, 64, 64>,
                      private zk::Thread,
                      public zk::XmlCapable,
                      public zk::ParamListener
{
public:
    static DmxController& getInstance();
    static DmxController* getInstanceWithoutCreating();
    // Nothing when there is none.
    static void deleteInstance();
    // The node's sockets, listing and send seam for instances made from now on; tests bind
    // 127.0.0.1 and inject the listing.
    static void setNodeOptions(ArtNet::Options options);

    ~DmxController() override;

    // The manager's constructor calls it, and its destructor with null; every input takes it, and
    // once this returns no input hands a frame to the manager it replaced.
    void setDMXShortcutManager(DMXShortcutManager* manager);
    DMXShortcutManager* getDMXShortcutManager() const;

    // Null, logged, for an index outside the list, without a manager, or with every port taken.
    DmxInput* createInput(int interfaceIndex);
    bool removeInput(DmxInput* input);
    DmxOutput* createOutput(int interfaceIndex);
    bool removeOutput(DmxOutput* output);

    DmxInterface* getInterface(int index) const;
    size_t getNumInterfaces() const { return interfaces.size(); }
    size_t getNumInputs() const;
    DmxInput* getInput(size_t index) const;
    void forEachInput(const std::function<void(DmxInput*)>& function) const;
    std::unique_ptr<zk::ParamChoice<int>> createInterfaceChoiceParam() const;

    // Starts the node first when it is not running (one attempt a second).
    ArtNet& getArtNet();
    // The name of the listed interface the Art-Net node binds to; empty for none.
    std::string getBindAdapter() const;
    // Saves, then restarts the node on it.
    void setBindAdapter(const std::string& name);
    bool isAutomapEnabled() const { return automapEnabled.load(); }
    void setAutomapEnabled(bool on) { automapEnabled.store(on); }

    void setStateFile(const juce::String& path);
    void loadState();
    void saveState();

    bool start();
    // Cooperative: false, reported, when the thread has not ended within 500 ms.
    bool stop();

    // zk::ParamListener: an input's parameter changed.
    void valueChanged(zk::ParamBase& param, zk::ChangeInfo info) override;
    // zk::XmlCapable.
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool force) override;
    void readStateDerived(const zk::XmlNode* node) override;

private:
    explicit DmxController(ArtNet::Options options);
    void run() override;
    ArtNet::Options withPorts(ArtNet::Options options);

    juce::String stateFile;
    std::atomic<DMXShortcutManager*> shortcutManager{ nullptr };
    InterfaceSource listing;
    ArtNet artNet;
    std::vector<std::unique_ptr<DmxInterface>> interfaces;
    std::atomic<bool> automapEnabled{ true };
    mutable std::mutex adapterLock;
    std::string bindAdapter;
};

} // namespace qn
