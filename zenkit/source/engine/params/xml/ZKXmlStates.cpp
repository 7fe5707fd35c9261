/*
 * Keeps an ordered list of named XML snapshots of objects, one of which may be marked as the
 * default by its id. Pushing writes an object into nodes of the list's own pool, wraps them in an
 * XmlState and runs the stateAdded and statesChanged hooks; loading from XML copies nodes into the
 * same pool without those hooks. Lookups hand out weak pointers, and single removals go through
 * takeOut. Snapshots hold plain node pointers, so their content is usable only while the list and
 * its pool exist.
 */
#include "params/xml/ZKXmlStates.h"

#include "animation/ZKTime.h"
#include "core/text/ZKStringUtils.h"
#include "params/xml/ZKXmlTools.h"

#include <algorithm>
#include <atomic>

namespace zk {

const std::string XmlStates::factory_default_name = "Default";

// The node is referenced, not copied, so its pool has to outlive any use of it through this
// snapshot.
XmlState::XmlState(XmlNode* n, const std::string& name) : XmlCapable("XmlState", name), node(n), uniqueId(takeUniqueId())
{
}

int32_t XmlState::takeUniqueId()
{
    // Ids of one run never repeat; starting at the clock makes those of two runs differ.
    static std::atomic<uint32_t> next{ static_cast<uint32_t>(getTimeOfDay()) };
    // One counter serves every list, and relaxed order is enough because only distinct numbers
    // matter. The unsigned value may turn negative in the cast, so the sign of an id means
    // nothing.
    return static_cast<int32_t>(next.fetch_add(1, std::memory_order_relaxed));
}

XmlNode* XmlState::writeStateDerived(XmlPool& pool, bool)
{
    XmlNode* element = createElement(pool);
    // Appending a clone leaves the snapshot's own node unattached, so it can be written again. The
    // clone shares its strings with the original, whose pool must live as long as the output is
    // used.
    if (node)
        element->append_node(cloneNode(pool, node));
    return element;
}

XmlStates::XmlStates(int32_t blockSize)
    : XmlCapable("XmlStates", std::string()), pool(std::make_unique<XmlPool>()), poolBlockSize(blockSize)
{
}

XmlStates::~XmlStates()
{
    // Snapshots handed out may outlive the list; their nodes go with the pool.
    states.clear();
    pool->clear();
}

XmlStates::OptionalId XmlStates::push(XmlCapable& object, const std::string& name, bool force, bool dirty,
                                      bool asDefault)
{
    XmlNode* node = object.writeState(*pool, force);
    // An object that writes nothing yields an empty id and leaves the list as it was.
    if (!node)
        return {};
    auto state = std::make_shared<XmlState>(node, name);
    // Set before the snapshot is added, so the hooks already see the flag.
    state->setDirty(dirty);
    return asDefault ? pushDefault(std::move(state), name) : pushState(std::move(state), name);
}

XmlStates::OptionalId XmlStates::pushState(XmlCapable& object, const std::string& name, bool force, bool dirty)
{
    return push(object, name, force, dirty, false);
}

XmlStates::OptionalId XmlStates::pushDefault(XmlCapable& object, const std::string& name, bool force, bool dirty)
{
    return push(object, name, force, dirty, true);
}

XmlStates::OptionalId XmlStates::pushState(std::shared_ptr<XmlState> state, const std::string&)
{
    if (!state)
        return {};
    // Read before the move, which leaves state null.
    const int32_t id = state->getUniqueId();
    addState(std::move(state));
    return id;
}

XmlStates::OptionalId XmlStates::pushDefault(std::shared_ptr<XmlState> state, const std::string&)
{
    if (!state)
        return {};
    const int32_t id = state->getUniqueId();
    // Default before anybody hears of the snapshot.
    defaultSet = true;
    // Only the mark moves: an earlier default stays in the list as an ordinary snapshot.
    defaultId = id;
    addState(std::move(state));
    return id;
}

void XmlStates::addState(std::shared_ptr<XmlState> state)
{
    if (!state)
        return;
    // The list gets a copy of the pointer, so the snapshot stays alive through both hooks even if
    // a receiver removes it.
    states.push_back(state);
    stateAdded(*state);
    statesChanged();
}

// Takes ownership: the object must come from new and must not be owned elsewhere, or it would be
// deleted twice.
void XmlStates::addState(XmlState* state)
{
    addState(std::shared_ptr<XmlState>(state));
}

// Needs a name attribute, else nothing is added. With useFirstChild, an element named A that wraps
// Foo gives a snapshot A holding Foo; without it the element itself is stored. The id is always a
// new one.
XmlStates::OptionalId XmlStates::addFromXml(const XmlNode* element, bool useFirstChild, bool asDefault)
{
    const XmlAttribute* name = element ? element->first_attribute("name") : nullptr;
    if (!name)
        return {};
    const XmlNode* content = element;
    if (useFirstChild)
    {
        content = element->first_node();
        // Comments and text may come before the content, so skip to the first real element.
        while (content && content->type() != rapidxml::node_element)
            content = content->next_sibling();
        if (!content)
            return {};
    }
    // A full copy, so the document that element belongs to may be freed afterwards. The name is
    // taken by length, which doesn't rely on a terminating zero.
    auto state = std::make_shared<XmlState>(cloneNodeWithoutSharingResources(*pool, content),
                                            std::string(name->value(), name->value_size()));
    const int32_t id = state->getUniqueId();
    states.push_back(std::move(state));
    if (asDefault)
    {
        defaultSet = true;
        defaultId = id;
    }
    return id;
}

XmlStates::OptionalId XmlStates::addStateFromXml(const XmlNode* element, bool useFirstChild)
{
    return addFromXml(element, useFirstChild, false);
}

XmlStates::OptionalId XmlStates::addDefaultStateFromXml(const XmlNode* element, bool useFirstChild)
{
    return addFromXml(element, useFirstChild, true);
}

// Swaps the node under the existing snapshot, so its id, its place and pointers to it stay valid.
// If writing gives no node, the old content remains.
bool XmlStates::replaceState(int32_t id, XmlCapable& object, bool force)
{
    const auto it = findById(id);
    if (it == states.end())
        return false;
    XmlNode* node = object.writeState(*pool, force);
    if (!node)
        return false;
    const std::shared_ptr<XmlState> state = *it;
    state->setNode(node);
    stateReplaced(*state);
    statesChanged();
    return true;
}

std::vector<std::shared_ptr<XmlState>>::const_iterator XmlStates::findById(int32_t id) const
{
    return std::find_if(states.begin(), states.end(),
                        [id](const std::shared_ptr<XmlState>& s) { return s->getUniqueId() == id; });
}

// Nothing here forces names to be unique; with duplicates the first in list order wins.
std::vector<std::shared_ptr<XmlState>>::const_iterator XmlStates::findByName(const std::string& name) const
{
    return std::find_if(states.begin(), states.end(),
                        [&name](const std::shared_ptr<XmlState>& s) { return s->getName() == name; });
}

// The list stays the owner: callers must lock the result, which is empty for a bad index and
// expires once the snapshot is gone.
std::weak_ptr<XmlState> XmlStates::getState(size_t index) const
{
    return index < states.size() ? states[index] : std::weak_ptr<XmlState>();
}

std::weak_ptr<XmlState> XmlStates::getStateById(int32_t id) const
{
    const auto it = findById(id);
    return it == states.end() ? std::weak_ptr<XmlState>() : *it;
}

std::weak_ptr<XmlState> XmlStates::getStateByName(const std::string& name) const
{
    const auto it = findByName(name);
    return it == states.end() ? std::weak_ptr<XmlState>() : *it;
}

std::weak_ptr<XmlState> XmlStates::getLastState() const
{
    return states.empty() ? std::weak_ptr<XmlState>() : states.back();
}

std::weak_ptr<XmlState> XmlStates::getDefaultState() const
{
    return defaultSet ? getStateById(defaultId) : std::weak_ptr<XmlState>();
}

std::shared_ptr<XmlState> XmlStates::takeOut(std::vector<std::shared_ptr<XmlState>>::iterator it)
{
    std::shared_ptr<XmlState> state = *it;
    // Runs while the snapshot is still listed and still marked as default. The iterator passed in
    // must not be used after this call.
    stateWillBeRemoved(*state);
    if (isDefault(*state))
        defaultSet = false;
    // A receiver of the signal may have changed the list: find the snapshot again.
    const auto again = std::find(states.begin(), states.end(), state);
    // Erasing end() would be undefined, so a snapshot that a receiver already removed is skipped.
    if (again != states.end())
        states.erase(again);
    statesChanged();
    return state;
}

// The caller shares in owning the result, but its node still lives in this list's pool.
std::shared_ptr<XmlState> XmlStates::extract(const std::string& name)
{
    const auto it = findByName(name);
    // Going through the offset turns the const iterator into the mutable one takeOut needs.
    return it == states.end() ? nullptr : takeOut(states.begin() + (it - states.begin()));
}

bool XmlStates::removeState(size_t index)
{
    if (index >= states.size())
        return false;
    takeOut(states.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool XmlStates::removeStateById(int32_t id)
{
    const auto it = findById(id);
    if (it == states.end())
        return false;
    takeOut(states.begin() + (it - states.begin()));
    return true;
}

bool XmlStates::removeStateByName(const std::string& name)
{
    return extract(name) != nullptr;
}

// Runs no hooks. With all false the default snapshot stays, along with its mark.
void XmlStates::clear(bool all)
{
    if (all)
    {
        states.clear();
        defaultSet = false;
        return;
    }
    states.erase(std::remove_if(states.begin(), states.end(),
                                [this](const std::shared_ptr<XmlState>& s) { return !isDefault(*s); }),
                 states.end());
}

size_t XmlStates::getNumStates(bool includeDefault) const
{
    // With three snapshots including the default this gives 2. The empty check keeps 0 - 1 from
    // wrapping to a huge size.
    if (!includeDefault && defaultSet && !states.empty())
        return states.size() - 1;
    return states.size();
}

XmlStates::OptionalId XmlStates::getDefaultStateID() const
{
    if (!defaultSet || findById(defaultId) == states.end())
        return {};
    return defaultId;
}

zk::optional<std::string> XmlStates::getDefaultStateName() const
{
    if (auto state = getDefaultState().lock())
        return state->getName();
    return {};
}

bool XmlStates::isDefaultName(const std::string& name) const
{
    // Holding the locked pointer keeps the snapshot alive during the comparison. Without a default
    // the answer is false for any name.
    auto state = getDefaultState().lock();
    return state && state->getName() == name;
}

bool XmlStates::hasNoneOrDefaultStateOnly() const
{
    return states.empty() || (states.size() == 1 && defaultSet);
}

std::string XmlStates::getNewUniqueNameForState(const std::string& base) const
{
    std::vector<std::string> names;
    names.reserve(states.size());
    for (const auto& state : states)
        names.push_back(state->getName());
    return getNewNameIncremental(names, base);
}

XmlNode* XmlStates::writeStateDerived(XmlPool& target, bool force)
{
    XmlNode* element = createElement(target);
    for (const auto& state : states)
        state->appendAndWrite(element, target, force);
    return element;
}

// Unwraps what XmlState::writeStateDerived wrapped, taking the first child element as content.
// Snapshots are appended to those already present, and none becomes the default.
void XmlStates::readStateDerived(const XmlNode* node)
{
    forEachChildOfType(node, "XmlState", [this](XmlNode* child) { addFromXml(child, true, false); });
}

XmlDocumentPtr default_preset_file_preprocess(const File& file)
{
    return XmlUtils::loadXmlFromFile(file, true);
}

} // namespace zk
