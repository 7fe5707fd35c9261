#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/signals/ZKSignal.h"
#include "core/xml/ZKXmlCapable.h"
#include "params/parameters/ZKDirtyFlaggable.h"
#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamView.h"
#include "params/parameters/ZKParameter.h"
#include "params/parameters/ZKUpdatable.h"
#include "params/xml/ZKXmlStates.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zk {

class ParamCollection;
class ParamColor;
class ParamColorChannel;
class ParamContainer;
class ParamEvent;
class ParamRange;
class ParamStrings;
class ParamTrigger;

// Told of a container's changes; also asked to build parameters that a read finds no parameter
// for (an application's own kinds).
class ParamContainerListener
{
public:
    virtual ~ParamContainerListener() = default;
    // A new parameter for an element the container could neither match nor build; empty for none.
    virtual std::shared_ptr<ParamBase> createParamForNode(ParamContainer& container, const XmlNode& node)
    {
        return {};
    }
    // After the list of parameters changed.
    virtual void paramsChanged() {}
};

// A named, ordered list of parameters saved and read as one "Params" element. The container
// gives each parameter its path (its own path, "/" and the parameter's name, lower case without
// spaces), registers them in the root's parameter collection when it is public, makes their dirty
// flags children of its own, keeps one view per parameter with a signal that fires when it
// changes, forwards start, update and stop of the animation clock, and keeps named snapshots of
// itself (the default one named "Default").
//
// Locks: the container's "ParamContainer" lock (re-entrant) guards the list, the views and the
// view signals; finders and removers take it, the loops (forEachParam, start/update/stop, the
// path update, writing) hold it across their callbacks, and reading holds it for the whole read,
// including the creation and registration of new parameters. Registration and listener calls of
// adds and removals happen after it was released. It is taken before the collection's locks and
// before the locks of the parameters it holds.
class ParamContainer : public XmlCapable, public Updatable, public DirtyFlaggable
{
public:
    using ParamPtr = std::shared_ptr<ParamBase>;
    using ParamList = std::vector<ParamPtr>;
    using Predicate = std::function<bool(const ParamPtr&)>;
    using ViewSignal = Signal<const ParamView&>;

    static const std::string defaultStateName;
    // insertParam's position for "at the end".
    static constexpr size_t atEnd = std::numeric_limits<size_t>::max();

    ParamContainer(const std::string& name, bool paramsArePublic);
    // Empties the list as clearParams does, telling no listener.
    ~ParamContainer() override;

    ParamContainer(const ParamContainer&) = delete;
    ParamContainer& operator=(const ParamContainer&) = delete;

    // Inserts before the position (appends at or past the end), sets the parameter's path,
    // registers it when the container is public (listen: the collection forwards its changes),
    // makes its dirty flag a child and tells the listeners. The same parameter may be held twice.
    ParamPtr insertParam(ParamPtr param, size_t index, bool listen);

    template <typename T>
    std::shared_ptr<T> addParam(std::shared_ptr<T> param, bool listen)
    {
        static_assert(std::is_base_of_v<ParamBase, T>, "containers hold parameters");
        insertParam(param, atEnd, listen);
        return param;
    }

    // Creators: the parameter with the name and default, added at the end.
    std::shared_ptr<Param<bool>> addParamBool(const std::string& name, bool defaultValue, bool listen);
    std::shared_ptr<Param<double>> addParamDouble(const std::string& name, double defaultValue, bool listen);
    std::shared_ptr<Param<std::string>> addParamString(const std::string& name, const std::string& defaultValue,
                                                       bool listen);
    // One choice per name, valued by its index, enabled and active.
    std::shared_ptr<ParamChoice<int>> addParamChoice(const std::string& name, int defaultValue,
                                                     const std::vector<std::string>& choiceNames, bool listen);
    // A range parameter over 0..1 or over the range; no view is set.
    std::shared_ptr<ParamRange> addParamRange(const std::string& name, double defaultValue, bool listen);
    std::shared_ptr<ParamRange> addParamRange(const std::string& name, double defaultValue,
                                              const ValueRange<double>& range, bool listen);
    // Takes ownership of the parameter and adds it at the end.
    std::shared_ptr<ParamRange> addParam(ParamRange* param, bool listen);
    std::shared_ptr<ParamTrigger> addParamTrigger(const std::string& name, bool listen);
    std::shared_ptr<ParamEvent> addParamEvent(const std::string& name, bool listen);
    std::shared_ptr<ParamStrings> addParamStrings(const std::string& name, bool listen);
    // A colour parameter with a view that hides its name.
    std::shared_ptr<ParamColor> addParamColor(const std::string& name, const Color& color, bool listen);
    // A colour channel over 0..1 with its channel's view (a default view for an unknown channel).
    std::shared_ptr<ParamColorChannel> addParamColorChannel(const std::string& name, int channel, double value,
                                                            bool listen);

    // Adds every parameter of the other container (listen true), which then belongs to both;
    // with copyViews, their views there are copied here.
    void addParams(const ParamContainer& other, bool copyViews);

    ParamList getParams() const;
    size_t getNumParams() const;
    bool hasParams() const;
    ParamPtr getParam(size_t index) const;
    // The first in list order; the predicate runs under the container lock.
    ParamPtr getParam(const Predicate& predicate) const;
    // The shared pointer of that very object.
    ParamPtr getParam(const ParamBase& param) const;
    // The first whose name equals (with ignoreCase, both lowered by the C library's tolower); an
    // empty name never matches.
    ParamPtr getParamByName(const std::string& name, bool ignoreCase) const;
    bool containsParam(const ParamPtr& param) const;
    int32_t findParamIndex(const ParamBase& param) const;
    // True also for an empty container.
    bool areParamsAtDefault() const;
    // In list order under the container lock; parameters the function appends on this thread are
    // visited too.
    void forEachParam(const std::function<void(ParamBase&)>& function) const;
    void forEachSharedParam(const std::function<void(const ParamPtr&)>& function) const;

    // Removals return whether something was removed. A removed parameter that the container no
    // longer holds loses its view, its view signal, its dirty link and (public) its registration.
    bool removeParam(size_t index, bool notify);
    bool removeParam(const ParamPtr& param, bool notify);
    bool removeParam(const Predicate& predicate, bool notify);
    bool removeParamByName(const std::string& name, bool ignoreCase, bool notify);
    // Removes every parameter the other container holds; listeners hear of it only when any went.
    void removeParams(const ParamContainer& other);
    // With notify the listeners hear of it even when the container was empty.
    void clearParams(bool notify);

    bool areParamsPublic() const { return paramsArePublic.load(std::memory_order_acquire); }
    // Moves the whole list into or out of the root's collection.
    void setParamsArePublic(bool isPublic);

    // False when the container does not hold the parameter. Stores a copy of the view (in place
    // of an earlier one, so a pointer from getViewForParam shows the new view), fires the view
    // signal, and with notify tells the parameter's listeners StateChange_Appearance.
    bool setViewForParam(const ParamPtr& param, const ParamView& view, bool notify);
    // By name, exact case.
    bool setViewForParam(const std::string& name, const ParamView& view, bool notify);
    // By the parameter's name (the first parameter of that name), not by identity.
    bool setViewForParam(const ParamBase& param, const ParamView& view, bool notify);
    // Into the container's map: valid until the view is dropped.
    ParamView* getViewForParam(const ParamBase& param);
    const ParamView* getViewForParam(const ParamBase& param) const;
    const ParamView* getViewForParam(const ParamPtr& param) const;
    bool hasView(const ParamBase& param) const;
    bool hasView(const ParamPtr& param) const;
    void removeView(const ParamPtr& param, bool notify);
    // Made on first use, for any parameter; fires with each view stored for it.
    ViewSignal& whenViewUpdated(const ParamBase& param);

    bool addListener(ParamContainerListener& listener);
    bool removeListener(ParamContainerListener& listener);
    void paramsChanged();

    // Updatable: forwarded to every parameter under the container lock. update runs once per
    // update counter (a repeated counter, also 0 right after construction, does nothing).
    void start(double phase, const TimeUnit& at, const TimeUnit& end) override;
    bool update(const TimeInfo& info) override;
    void stop(const TimeUnit& at) override;

    void resetParamsToDefault(const ValueChangeInfo& info);

    bool hasStates() const;
    XmlStates& getStates();
    // Every parameter written (forced) as the default snapshot "Default".
    void pushCurrentStateAsDefault();
    void toDefaultState();

    // XmlCapable.
    void pathChanged() override;
    bool needsToWriteStateDerived() override;
    // Nothing for an empty container; else "Params" with each parameter's element in order.
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    // Children by "name" (ignoring case) into the parameter of that name when the element name
    // is its node name; unmatched children with storage="0" become new parameters at their
    // position (children without a name do not count).
    void readStateDerived(const XmlNode* node) override;

    // Whether a held parameter is effectively always dirty.
    bool isAnyChildAlwaysDirty() const override;

private:
    struct LockBlock
    {
        CriticalSection lock{ false, "ParamContainer" };
        std::map<const ParamBase*, ParamView> views;
        std::map<const ParamBase*, std::unique_ptr<ViewSignal>> viewSignals;
    };
    class ReadIndex;

    // Under the lock.
    bool containsLocked(const ParamBase* param) const;
    ParamPtr findByNameLocked(const std::string& name, bool ignoreCase) const;
    bool setViewLocked(const ParamPtr& param, const ParamView& view);
    // After entries left the list (lock held): what belongs to parameters no longer held goes;
    // returns those.
    ParamList forgetLocked(const ParamList& removed);
    // After the lock: unregisters what went and tells the listeners.
    void afterRemoval(const ParamList& gone, bool notify);
    std::vector<ParamContainerListener*> copyListeners() const;
    ParamPtr createParamForChild(const XmlNode& child);
    ParamCollection* getCollection() const;

    ParamList parameters;
    std::shared_ptr<XmlStates> states;
    std::atomic<bool> paramsArePublic;
    mutable std::mutex listenersLock;
    std::vector<ParamContainerListener*> listeners;
    std::unique_ptr<LockBlock> lockBlock;
    std::atomic<uint64_t> lastUpdateCounter{ 0 };
    // How many entries of the list each parameter has (under the lock).
    std::unordered_map<const ParamBase*, uint32_t> held;
    // Advanced by every change of the list (under the lock); reading keeps its name index by it.
    uint64_t listVersion = 0;
    // The list's length, set with every change of it: counting takes no lock (a phase source asks
    // on the audio thread every block).
    std::atomic<size_t> paramCount{ 0 };
};

} // namespace zk
