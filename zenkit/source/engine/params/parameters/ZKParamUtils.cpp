/*
 * Builds parameters from XML elements by name, trying a fixed table first and then creators
 * registered at run time, which a shared mutex guards. Separately, it adjusts the default
 * start/stop range of a ParamRange according to whether a non-static phase source drives it.
 */
#include "params/parameters/ZKParamUtils.h"

#include "core/ZKLogger.h"
#include "params/parameters/ZKDefaults.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamRange.h"

#include <cstring>
#include <map>
#include <shared_mutex>
#include <string_view>

namespace zk {

namespace {

using Creator = ParamBase* (*)(const XmlNode*);

struct FactoryRow
{
    const char* elementName;
    Creator create;
};

// In the order the names are tested.
const FactoryRow factoryRows[] = {
    { "ParamRange", [](const XmlNode* n) -> ParamBase* { return ParamRange::createParamFromXmlNode(n); } },
    { "ParamEvent", [](const XmlNode* n) -> ParamBase* { return ParamEvent::createParamFromXmlNode(n); } },
    { "ParamChoice", [](const XmlNode* n) -> ParamBase* { return ParamChoice<int>::createParamFromXmlNode(n); } },
    { "ParamColor", [](const XmlNode* n) -> ParamBase* { return ParamColor::createParamFromXmlNode(n); } },
    { "ParamScript", [](const XmlNode* n) -> ParamBase* { return ParamScript::createParamFromXmlNode(n); } },
    { "Param", [](const XmlNode* n) -> ParamBase* { return Parameter<float>::createParamFromXmlNode(n); } },
};

// Compares whole names by length and bytes, without relying on a terminator in the node's name.
// The length test keeps "ParamRange" from matching the "Param" row.
const FactoryRow* findRow(const XmlNode& node)
{
    for (const FactoryRow& row : factoryRows)
        if (node.name_size() == std::strlen(row.elementName) &&
            std::memcmp(node.name(), row.elementName, node.name_size()) == 0)
            return &row;
    return nullptr;
}

struct Registered
{
    std::shared_mutex lock;
    std::map<std::string, ParamUtils::NodeCreator, std::less<>> creators;
};

Registered& registered()
{
    // Built on first use, so registering during static initialisation works in any order.
    static Registered instance;
    return instance;
}

ParamUtils::NodeCreator findRegistered(const XmlNode& node)
{
    Registered& r = registered();
    std::shared_lock hold(r.lock);
    const auto it = r.creators.find(std::string_view(node.name(), node.name_size()));
    return it == r.creators.end() ? ParamUtils::NodeCreator() : it->second;
}

} // namespace

// Tells only that the name is known; creation can still return null, for instance when the row's
// creator rejects the element.
bool ParamUtils::canParamBeCreatedFromXmlNode(const XmlNode& node)
{
    return findRow(node) != nullptr || findRegistered(node) != nullptr;
}

ParamBase* ParamUtils::createParamFromXmlNode(const XmlNode& node)
{
    const FactoryRow* row = findRow(node);
    if (row)
        if (ParamBase* made = row->create(&node))
            return made;
    // What the library's own row does not build (a type word outside it) may be registered. A
    // copy: the creator runs without the lock, and may be replaced meanwhile.
    if (const NodeCreator create = findRegistered(node))
        return create(node);
    // Only names outside the table are logged. A table name whose creator gave null, with nothing
    // registered for it, returns null silently.
    if (!row)
        debugPrint(std::string(node.name(), node.name_size()));
    return nullptr;
}

// Registering a name again replaces its creator, and an empty creator removes it. For a name in
// the table, the registered creator is reached only when the table's own returns null.
void ParamUtils::registerNodeName(const std::string& elementName, NodeCreator create)
{
    Registered& r = registered();
    std::unique_lock hold(r.lock);
    if (create)
        r.creators[elementName] = std::move(create);
    else
        r.creators.erase(elementName);
}

void ParamUtils::handlePhaseSourceUpdateWithDefaultRange(ParamRange& param, const std::string& defaultRangeName)
{
    const optional<ValueRange<double>> registered = Defaults<ValueRange<double>>::find(defaultRangeName);
    // An unregistered name falls back to the full min/max range.
    handlePhaseSourceUpdateWithRange(param, registered ? *registered : param.getMinMaxRange());
}

void ParamUtils::handlePhaseSourceUpdateWithRange(ParamRange& param, const ValueRange<double>& range)
{
    const Animator& animator = param.getAnimator();
    const bool driven = animator.hasPhaseSource<PhaseSource>() && !animator.hasPhaseSource<PhaseSourceStatic>();
    const ValueChangeInfo info(ChangeSource::System, -1.0);
    if (driven)
    {
        const ValueRange<double> current = param.getStartStopRange();
        const ValueRange<double>& defaults = param.getDefaultStartStopRange();
        // Must be worked out before the call below replaces the defaults. With defaults 0..10 and
        // a new range 2..5, a start/stop still at 0..10 moves along to 2..5, while one set to 3..7
        // is kept and only the default changes.
        const bool followed = current.min == defaults.min && current.max == defaults.max;
        param.setDefaultStartStopRange(range, followed, info);
    }
    else
    {
        // Without a driving source the range argument is not used: the full min/max range becomes
        // the default and is applied, even over a start/stop that had been changed.
        param.setDefaultStartStopRange(param.getMinMaxRange(), true, info);
    }
}

} // namespace zk
