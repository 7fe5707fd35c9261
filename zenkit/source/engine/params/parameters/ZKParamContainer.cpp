#include "params/parameters/ZKParamContainer.h"

#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace zk {

const std::string ParamContainer::defaultStateName = "Default";

namespace {

std::string lowered(const char* text, size_t size)
{
    std::string out(text, size);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string lowered(const std::string& text)
{
    return lowered(text.data(), text.size());
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool namesMatch(const std::string& paramName, const std::string& name, bool ignoreCase)
{
    if (paramName.empty())
        return false;
    return ignoreCase ? equalsIgnoringCase(paramName, name) : paramName == name;
}

} // namespace

// The name lookup of one read: first parameter in list order by lowered name. Small containers
// are searched directly; larger ones through a map built on first use, kept in step with the
// read's own insertions and rebuilt when anything else changed the list.
class ParamContainer::ReadIndex
{
public:
    explicit ReadIndex(const ParamContainer& c) : container(c) {}

    ParamPtr find(const std::string& name)
    {
        if (container.parameters.size() <= linearLimit)
            return container.findByNameLocked(name, true);
        if (!built || version != container.listVersion)
            rebuild();
        const auto it = byName.find(lowered(name));
        return it == byName.end() ? nullptr : it->second;
    }

    // After the read inserted the parameter at the position.
    void inserted(const ParamPtr& param, uint64_t versionBefore)
    {
        if (!built || versionBefore != version || container.listVersion != version + 1)
            return; // rebuilt on the next lookup
        version = container.listVersion;
        const std::string key = lowered(param->getName());
        if (key.empty())
            return;
        auto [it, added] = byName.emplace(key, param);
        if (added || it->second == param)
            return;
        // Two of one name: the one earlier in the list keeps it.
        for (const ParamPtr& p : container.parameters)
        {
            if (p == param)
            {
                it->second = param;
                return;
            }
            if (p == it->second)
                return;
        }
    }

private:
    static constexpr size_t linearLimit = 16;

    void rebuild()
    {
        byName.clear();
        byName.reserve(container.parameters.size());
        for (const ParamPtr& p : container.parameters)
            if (!p->getName().empty())
                byName.emplace(lowered(p->getName()), p);
        version = container.listVersion;
        built = true;
    }

    const ParamContainer& container;
    std::unordered_map<std::string, ParamPtr> byName;
    uint64_t version = 0;
    bool built = false;
};

ParamContainer::ParamContainer(const std::string& name, bool isPublic)
    : XmlCapable("Params", name), paramsArePublic(isPublic), lockBlock(std::make_unique<LockBlock>())
{
}

ParamContainer::~ParamContainer()
{
    ParamList gone;
    {
        ScopedLock lock(lockBlock->lock);
        ParamList moved;
        moved.swap(parameters);
        ++listVersion;
        gone = forgetLocked(moved);
        lockBlock->views.clear();
        lockBlock->viewSignals.clear();
    }
    if (areParamsPublic() && !gone.empty())
        if (ParamCollection* collection = getCollection())
            collection->removeParams(gone);
}

ParamCollection* ParamContainer::getCollection() const
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getParamCollection() : nullptr;
}

bool ParamContainer::containsLocked(const ParamBase* param) const
{
    return held.count(param) > 0;
}

ParamContainer::ParamPtr ParamContainer::insertParam(ParamPtr param, size_t index, bool listen)
{
    if (!param)
        return param;
    {
        ScopedLock lock(lockBlock->lock);
        const bool heldAlready = held[param.get()]++ > 0;
        parameters.insert(index < parameters.size() ? parameters.begin() + static_cast<std::ptrdiff_t>(index)
                                                    : parameters.end(),
                          param);
        ++listVersion;
        // The dirty link is made once per parameter, under the lock: the subscriptions are not
        // safe against two threads changing them at once.
        if (!heldAlready)
            attachToChild(*param);
    }
    param->setPathByParent(getPath(), std::string());
    if (areParamsPublic())
        if (ParamCollection* collection = getCollection())
            collection->addParam(param, listen);
    paramsChanged();
    return param;
}

std::shared_ptr<Param<bool>> ParamContainer::addParamBool(const std::string& name, bool defaultValue, bool listen)
{
    return addParam(std::make_shared<Param<bool>>(name, defaultValue), listen);
}

std::shared_ptr<Param<double>> ParamContainer::addParamDouble(const std::string& name, double defaultValue,
                                                              bool listen)
{
    return addParam(std::make_shared<Param<double>>(name, defaultValue), listen);
}

std::shared_ptr<Param<std::string>> ParamContainer::addParamString(const std::string& name,
                                                                   const std::string& defaultValue, bool listen)
{
    return addParam(std::make_shared<Param<std::string>>(name, defaultValue), listen);
}

std::shared_ptr<ParamChoice<int>> ParamContainer::addParamChoice(const std::string& name, int defaultValue,
                                                                 const std::vector<std::string>& choiceNames,
                                                                 bool listen)
{
    auto choice = std::make_shared<ParamChoice<int>>(name, defaultValue, defaultValue);
    for (size_t i = 0; i < choiceNames.size(); ++i)
        choice->addChoice(choiceNames[i], static_cast<int>(i), true, true);
    return addParam(choice, listen);
}

void ParamContainer::addParams(const ParamContainer& other, bool copyViews)
{
    for (const ParamPtr& param : other.getParams())
    {
        addParam(param, true);
        if (copyViews)
        {
            // Copied under the other container's lock: its map entry stays put meanwhile.
            ScopedLock otherLock(other.lockBlock->lock);
            const auto view = other.lockBlock->views.find(param.get());
            if (view != other.lockBlock->views.end())
                setViewForParam(param, view->second, false);
        }
    }
}

ParamContainer::ParamList ParamContainer::getParams() const
{
    ScopedLock lock(lockBlock->lock);
    return parameters;
}

size_t ParamContainer::getNumParams() const
{
    ScopedLock lock(lockBlock->lock);
    return parameters.size();
}

bool ParamContainer::hasParams() const
{
    ScopedLock lock(lockBlock->lock);
    return !parameters.empty();
}

ParamContainer::ParamPtr ParamContainer::getParam(size_t index) const
{
    ScopedLock lock(lockBlock->lock);
    return index < parameters.size() ? parameters[index] : nullptr;
}

ParamContainer::ParamPtr ParamContainer::getParam(const Predicate& predicate) const
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        if (predicate(p))
            return p;
    return nullptr;
}

ParamContainer::ParamPtr ParamContainer::getParam(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        if (p.get() == &param)
            return p;
    return nullptr;
}

ParamContainer::ParamPtr ParamContainer::findByNameLocked(const std::string& name, bool ignoreCase) const
{
    for (const ParamPtr& p : parameters)
        if (namesMatch(p->getName(), name, ignoreCase))
            return p;
    return nullptr;
}

ParamContainer::ParamPtr ParamContainer::getParamByName(const std::string& name, bool ignoreCase) const
{
    ScopedLock lock(lockBlock->lock);
    return findByNameLocked(name, ignoreCase);
}

bool ParamContainer::containsParam(const ParamPtr& param) const
{
    ScopedLock lock(lockBlock->lock);
    return param && containsLocked(param.get());
}

int32_t ParamContainer::findParamIndex(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].get() == &param)
            return static_cast<int32_t>(i);
    return -1;
}

bool ParamContainer::areParamsAtDefault() const
{
    ScopedLock lock(lockBlock->lock);
    return std::all_of(parameters.begin(), parameters.end(), [](const ParamPtr& p) { return p->isAtDefault(); });
}

void ParamContainer::forEachParam(const std::function<void(ParamBase&)>& function) const
{
    ScopedLock lock(lockBlock->lock);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const ParamPtr p = parameters[i];
        function(*p);
    }
}

void ParamContainer::forEachSharedParam(const std::function<void(const ParamPtr&)>& function) const
{
    ScopedLock lock(lockBlock->lock);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const ParamPtr p = parameters[i];
        function(p);
    }
}

ParamContainer::ParamList ParamContainer::forgetLocked(const ParamList& removed)
{
    ParamList gone;
    for (const ParamPtr& p : removed)
    {
        // A parameter held twice keeps all of it until its last entry leaves.
        const auto count = held.find(p.get());
        if (count != held.end() && --count->second > 0)
            continue;
        held.erase(p.get());
        lockBlock->views.erase(p.get());
        lockBlock->viewSignals.erase(p.get());
        detachFromChild(*p);
        gone.push_back(p);
    }
    return gone;
}

void ParamContainer::afterRemoval(const ParamList& gone, bool notify)
{
    if (areParamsPublic() && !gone.empty())
    {
        if (ParamCollection* collection = getCollection())
        {
            if (gone.size() == 1)
                collection->removeParam(gone.front());
            else
                collection->removeParams(gone);
        }
    }
    if (notify)
        paramsChanged();
}

bool ParamContainer::removeParam(size_t index, bool notify)
{
    ParamList gone;
    ParamPtr removed;
    {
        ScopedLock lock(lockBlock->lock);
        if (index >= parameters.size())
            return false;
        removed = parameters[index];
        parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(index));
        ++listVersion;
        gone = forgetLocked({ removed });
    }
    afterRemoval(gone, notify);
    return true;
}

bool ParamContainer::removeParam(const Predicate& predicate, bool notify)
{
    ParamList gone;
    ParamPtr removed;
    {
        ScopedLock lock(lockBlock->lock);
        const auto it = std::find_if(parameters.begin(), parameters.end(), predicate);
        if (it == parameters.end())
            return false;
        removed = *it;
        parameters.erase(it);
        ++listVersion;
        gone = forgetLocked({ removed });
    }
    afterRemoval(gone, notify);
    return true;
}

bool ParamContainer::removeParam(const ParamPtr& param, bool notify)
{
    if (!param)
        return false;
    const ParamBase* target = param.get();
    return removeParam(Predicate([target](const ParamPtr& p) { return p.get() == target; }), notify);
}

bool ParamContainer::removeParamByName(const std::string& name, bool ignoreCase, bool notify)
{
    return removeParam(Predicate([&](const ParamPtr& p) { return namesMatch(p->getName(), name, ignoreCase); }),
                       notify);
}

void ParamContainer::removeParams(const ParamContainer& other)
{
    if (&other == this)
    {
        clearParams(true);
        return;
    }
    ParamList gone;
    {
        ScopedLock lock(lockBlock->lock);
        ParamList removed;
        for (const ParamPtr& p : other.getParams())
        {
            const auto it = std::find(parameters.begin(), parameters.end(), p);
            if (it == parameters.end())
                continue;
            parameters.erase(it);
            ++listVersion;
            removed.push_back(p);
        }
        if (removed.empty())
            return;
        gone = forgetLocked(removed);
    }
    afterRemoval(gone, true);
}

void ParamContainer::clearParams(bool notify)
{
    ParamList gone;
    {
        ScopedLock lock(lockBlock->lock);
        ParamList moved;
        moved.swap(parameters);
        ++listVersion;
        gone = forgetLocked(moved);
        lockBlock->views.clear();
    }
    afterRemoval(gone, notify);
}

void ParamContainer::setParamsArePublic(bool isPublic)
{
    if (isPublic == areParamsPublic())
        return;
    const ParamList all = getParams();
    ParamCollection* collection = all.empty() ? nullptr : getCollection();
    if (collection)
    {
        if (isPublic)
            collection->addParams(all, true);
        else
            collection->removeParams(all);
    }
    paramsArePublic.store(isPublic, std::memory_order_release);
}

bool ParamContainer::setViewLocked(const ParamPtr& param, const ParamView& view)
{
    if (!param || !containsLocked(param.get()))
        return false;
    auto& views = lockBlock->views;
    auto it = views.find(param.get());
    if (it == views.end())
        it = views.emplace(param.get(), view).first;
    else
        it->second = view;
    const auto signal = lockBlock->viewSignals.find(param.get());
    if (signal != lockBlock->viewSignals.end())
        (*signal->second)(it->second);
    return true;
}

bool ParamContainer::setViewForParam(const ParamPtr& param, const ParamView& view, bool notify)
{
    {
        ScopedLock lock(lockBlock->lock);
        if (!setViewLocked(param, view))
            return false;
    }
    if (notify)
        param->stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
    return true;
}

bool ParamContainer::setViewForParam(const std::string& name, const ParamView& view, bool notify)
{
    return setViewForParam(getParamByName(name, false), view, notify);
}

bool ParamContainer::setViewForParam(const ParamBase& param, const ParamView& view, bool notify)
{
    return setViewForParam(getParamByName(param.getName(), false), view, notify);
}

ParamView* ParamContainer::getViewForParam(const ParamBase& param)
{
    ScopedLock lock(lockBlock->lock);
    const auto it = lockBlock->views.find(&param);
    return it == lockBlock->views.end() ? nullptr : &it->second;
}

const ParamView* ParamContainer::getViewForParam(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    const auto it = lockBlock->views.find(&param);
    return it == lockBlock->views.end() ? nullptr : &it->second;
}

const ParamView* ParamContainer::getViewForParam(const ParamPtr& param) const
{
    return param ? getViewForParam(*param) : nullptr;
}

bool ParamContainer::hasView(const ParamBase& param) const
{
    ScopedLock lock(lockBlock->lock);
    return lockBlock->views.count(&param) > 0;
}

bool ParamContainer::hasView(const ParamPtr& param) const
{
    return param && hasView(*param);
}

void ParamContainer::removeView(const ParamPtr& param, bool notify)
{
    {
        ScopedLock lock(lockBlock->lock);
        if (!param || !containsLocked(param.get()))
            return;
        lockBlock->views.erase(param.get());
    }
    if (notify)
        param->stateChanged(ChangeInfo(StateChange_Appearance, -1.0));
}

ParamContainer::ViewSignal& ParamContainer::whenViewUpdated(const ParamBase& param)
{
    ScopedLock lock(lockBlock->lock);
    auto& signal = lockBlock->viewSignals[&param];
    if (!signal)
        signal = std::make_unique<ViewSignal>(TTM_IMMEDIATE);
    return *signal;
}

bool ParamContainer::addListener(ParamContainerListener& listener)
{
    std::lock_guard<std::mutex> lock(listenersLock);
    if (std::find(listeners.begin(), listeners.end(), &listener) != listeners.end())
        return false;
    listeners.push_back(&listener);
    return true;
}

bool ParamContainer::removeListener(ParamContainerListener& listener)
{
    std::lock_guard<std::mutex> lock(listenersLock);
    const auto it = std::find(listeners.begin(), listeners.end(), &listener);
    if (it == listeners.end())
        return false;
    listeners.erase(it);
    return true;
}

std::vector<ParamContainerListener*> ParamContainer::copyListeners() const
{
    std::lock_guard<std::mutex> lock(listenersLock);
    return listeners;
}

void ParamContainer::paramsChanged()
{
    for (ParamContainerListener* listener : copyListeners())
        listener->paramsChanged();
}

void ParamContainer::start(double phase, const TimeUnit& at, const TimeUnit& endAt)
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        p->start(phase, at, endAt);
}

bool ParamContainer::update(const TimeInfo& info)
{
    // One comparison for every further owner reaching the container in the same update.
    if (lastUpdateCounter.exchange(info.getUpdateCounter(), std::memory_order_acq_rel) == info.getUpdateCounter())
        return false;
    ScopedLock lock(lockBlock->lock);
    bool changed = false;
    for (const ParamPtr& p : parameters)
        changed = p->update(info) || changed;
    return changed;
}

void ParamContainer::stop(const TimeUnit& at)
{
    ScopedLock lock(lockBlock->lock);
    for (const ParamPtr& p : parameters)
        p->stop(at);
}

void ParamContainer::resetParamsToDefault(const ValueChangeInfo& info)
{
    // The resets tell listeners: run them without holding the lock.
    for (const ParamPtr& p : getParams())
        p->resetToDefault(info);
}

bool ParamContainer::hasStates() const
{
    ScopedLock lock(lockBlock->lock);
    return states != nullptr;
}

XmlStates& ParamContainer::getStates()
{
    ScopedLock lock(lockBlock->lock);
    if (!states)
        states = std::make_shared<XmlStates>();
    return *states;
}

void ParamContainer::pushCurrentStateAsDefault()
{
    getStates().pushDefault(*this, defaultStateName, true, false);
}

void ParamContainer::toDefaultState()
{
    const std::shared_ptr<XmlState> state = getStates().getDefaultState().lock();
    if (state && state->getNode())
        readState(state->getNode(), false);
}

void ParamContainer::pathChanged()
{
    {
        ScopedLock lock(lockBlock->lock);
        const std::string path = getPath();
        for (const ParamPtr& p : parameters)
            p->setPathByParent(path, std::string());
    }
    if (areParamsPublic())
        if (ParamCollection* collection = getCollection())
            collection->invalidateMap();
}

bool ParamContainer::needsToWriteStateDerived()
{
    ScopedLock lock(lockBlock->lock);
    return std::any_of(parameters.begin(), parameters.end(), [](const ParamPtr& p) { return p->needsToWriteState(); });
}

XmlNode* ParamContainer::writeStateDerived(XmlPool& pool, bool force)
{
    ScopedLock lock(lockBlock->lock);
    if (parameters.empty())
        return nullptr;
    XmlNode* element = createElement(pool);
    for (const ParamPtr& p : parameters)
        p->appendAndWrite(element, pool, force);
    return element;
}

ParamContainer::ParamPtr ParamContainer::createParamForChild(const XmlNode& child)
{
    for (ParamContainerListener* listener : copyListeners())
        if (ParamPtr made = listener->createParamForNode(*this, child))
            return made;
    return nullptr;
}

void ParamContainer::readStateDerived(const XmlNode* node)
{
    if (!node)
        return;
    ScopedLock lock(lockBlock->lock);
    ReadIndex index(*this);
    size_t position = 0;
    for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const XmlAttribute* nameAttribute = child->first_attribute("name");
        if (!nameAttribute || nameAttribute->value_size() == 0)
            continue;
        const std::string name(nameAttribute->value(), nameAttribute->value_size());
        if (const ParamPtr param = index.find(name))
        {
            const std::string& nodeName = param->getNodeName();
            if (child->name_size() == nodeName.size() && std::memcmp(child->name(), nodeName.data(), nodeName.size()) == 0)
                param->readState(child, false);
        }
        else if (getXmlNodeStorage(child) == STORAGE_ALWAYS)
        {
            if (ParamPtr made = createParamForChild(*child))
            {
                const uint64_t versionBefore = listVersion;
                insertParam(made, position, true);
                index.inserted(made, versionBefore);
            }
        }
        ++position;
    }
}

bool ParamContainer::isAnyChildAlwaysDirty() const
{
    ScopedLock lock(lockBlock->lock);
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const ParamPtr& p) { return p->getEffectivelyAlwaysDirty(); });
}

} // namespace zk
