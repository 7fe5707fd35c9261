#pragma once

#include "core/files/ZKFile.h"
#include "core/ZKOptional.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

// One named snapshot of an object's XML state: a pointer to an element that lives in the memory
// pool of the list that made it, a process-unique id, and a dirty mark for whoever saves it.
class XmlState : public XmlCapable
{
public:
    XmlState(XmlNode* node, const std::string& name);

    XmlNode* getNode() { return node; }
    const XmlNode* getNode() const { return node; }
    void setNode(XmlNode* newNode) { node = newNode; }
    int32_t getUniqueId() const { return uniqueId; }
    bool isDirty() const { return dirty; }
    void setDirty(bool isDirty) { dirty = isDirty; }

    // "XmlState" with its name, holding a copy of the stored element that shares its texts.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // A snapshot is filled by its list, not by reading its element.
    void readStateDerived(const XmlNode*) override {}

    // The next id of the process (ids start at the wall-clock milliseconds of the first one).
    static int32_t takeUniqueId();

private:
    bool dirty = false;
    XmlNode* node;
    int32_t uniqueId;
};

// Named snapshots of one object's XML state, in the order they were added, one of which may be
// the default. The list keeps every snapshot's XML in its own memory pool, which only grows while
// the list lives. Saved as "XmlStates" with one "XmlState" element per snapshot; the default mark,
// ids and dirty marks are not saved.
//
// The list takes no lock: one thread at a time uses it, and its signals fire on that thread.
class XmlStates : public XmlCapable
{
public:
    using OptionalId = zk::optional<int32_t>;

    static const std::string factory_default_name;

    // The block size is what the pool is asked for; RapidXML's pool grows in blocks of its own
    // fixed size (64 KB, the default here).
    explicit XmlStates(int32_t poolBlockSize = 65536);
    ~XmlStates() override;

    XmlStates(const XmlStates&) = delete;
    XmlStates& operator=(const XmlStates&) = delete;

    // Writes the object's state into the pool (forced or not) as a new snapshot; nothing, and an
    // empty result, when it writes nothing.
    OptionalId pushState(XmlCapable& object, const std::string& name, bool force, bool dirty);
    OptionalId pushDefault(XmlCapable& object, const std::string& name, bool force, bool dirty);
    // A ready snapshot keeps its own name; an empty pointer adds nothing.
    OptionalId pushState(std::shared_ptr<XmlState> state, const std::string& name);
    OptionalId pushDefault(std::shared_ptr<XmlState> state, const std::string& name);
    void addState(std::shared_ptr<XmlState> state);
    // Takes ownership.
    void addState(XmlState* state);
    // A snapshot of the element (or its first child) copied into the pool, named by its "name";
    // nothing without one. No notification.
    OptionalId addStateFromXml(const XmlNode* element, bool useFirstChild);
    OptionalId addDefaultStateFromXml(const XmlNode* element, bool useFirstChild);
    // Rewrites the snapshot from the object (forced); false when there is no such snapshot or the
    // object writes nothing.
    bool replaceState(int32_t id, XmlCapable& object, bool force);

    std::weak_ptr<XmlState> getState(size_t index) const;
    std::weak_ptr<XmlState> getStateById(int32_t id) const;
    std::weak_ptr<XmlState> getStateByName(const std::string& name) const;
    std::weak_ptr<XmlState> getLastState() const;
    std::weak_ptr<XmlState> getDefaultState() const;

    // Takes the first snapshot of the name out of the list; its node stays valid while the list
    // lives.
    std::shared_ptr<XmlState> extract(const std::string& name);
    bool removeState(size_t index);
    bool removeStateById(int32_t id);
    bool removeStateByName(const std::string& name);
    // Every snapshot, or every one but the default. No notification.
    void clear(bool all);

    size_t getNumStates(bool includeDefault) const;
    bool hasDefault() const { return defaultSet; }
    OptionalId getDefaultStateID() const;
    zk::optional<std::string> getDefaultStateName() const;
    bool isDefault(const XmlState& state) const { return defaultSet && state.getUniqueId() == defaultId; }
    bool isDefaultName(const std::string& name) const;
    bool hasNoneOrDefaultStateOnly() const;

    // The base, a space and one more than the largest trailing number among the names that begin
    // with the base (ignoring case): "Scene 6" after "Scene 1", "scene 5", "Other 9".
    std::string getNewUniqueNameForState(const std::string& base) const;

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Adds a snapshot for every "XmlState" child; the snapshots already held stay.
    void readStateDerived(const XmlNode* node) override;

    XmlPool& getPool() { return *pool; }
    int32_t getPoolBlockSize() const { return poolBlockSize; }

    Signal<> statesChanged{ TTM_IMMEDIATE };
    Signal<XmlState&> stateAdded{ TTM_IMMEDIATE };
    Signal<XmlState&> stateReplaced{ TTM_IMMEDIATE };
    Signal<XmlState&> stateWillBeRemoved{ TTM_IMMEDIATE };
    // Never fired by the list: owners announce a snapshot to the list's listeners with it.
    Signal<XmlState&> stateNotified{ TTM_IMMEDIATE };

private:
    OptionalId push(XmlCapable& object, const std::string& name, bool force, bool dirty, bool asDefault);
    OptionalId addFromXml(const XmlNode* element, bool useFirstChild, bool asDefault);
    std::shared_ptr<XmlState> takeOut(std::vector<std::shared_ptr<XmlState>>::iterator it);
    std::vector<std::shared_ptr<XmlState>>::const_iterator findById(int32_t id) const;
    std::vector<std::shared_ptr<XmlState>>::const_iterator findByName(const std::string& name) const;

    bool defaultSet = false;
    int32_t defaultId = 0;
    std::vector<std::shared_ptr<XmlState>> states;
    // The pool holds a large buffer of its own: kept off the owner's footprint.
    std::unique_ptr<XmlPool> pool;
    int32_t poolBlockSize;
};

// The owner of one list of presets (render-pass extensions); the two identifiers are the
// owner's.
class PresetModel
{
public:
    virtual ~PresetModel() = default;
    virtual const std::string& getUniqueId() const = 0;
    virtual const std::string& getClassName() const = 0;

    XmlStates& getPresets() { return presets; }
    const XmlStates& getPresets() const { return presets; }
    void clear(bool all) { presets.clear(all); }
    // A preset element names the preset by "name" and holds the stored state as its first child.
    void addPreset(const XmlNode& element) { presets.addStateFromXml(&element, true); }
    void addDefaultPreset(const XmlNode& element) { presets.addDefaultStateFromXml(&element, true); }
    zk::optional<std::string> getDefaultPresetName() const { return presets.getDefaultStateName(); }

protected:
    XmlStates presets;
};

// The default loader of preset files: the file parsed by the bounded XML loader with its
// "versionInfo" element removed; null when it cannot be read.
XmlDocumentPtr default_preset_file_preprocess(const File& file);

} // namespace zk
