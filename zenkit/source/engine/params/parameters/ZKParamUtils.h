#pragma once

#include "core/xml/ZKXmlUtils.h"
#include "params/parameters/ZKValueRange.h"

#include <functional>
#include <string>

namespace zk {

class ParamBase;
class ParamRange;

// Builds parameters from saved elements alone (for containers that meet a parameter they do not
// hold), and resets a range parameter's default start/stop range after its phase source changed.
// Touches only the element and the new object: any thread that may read the element.
struct ParamUtils
{
    // Builds a parameter of an application's own kind from its element; null when it cannot.
    using NodeCreator = std::function<ParamBase*(const XmlNode& node)>;

    // By the element's name alone: "ParamRange", "ParamEvent", "ParamChoice", "ParamColor",
    // "ParamScript", "Param" or a name registered below. The factory may still build nothing for
    // such an element.
    static bool canParamBeCreatedFromXmlNode(const XmlNode& node);
    // A new parameter that has read its state from the element, or null (any other element name,
    // a missing or unknown type word, a missing required attribute). The caller owns it.
    static ParamBase* createParamFromXmlNode(const XmlNode& node);

    // Lets the factory build elements of that name for every container, so that kinds which only
    // the application carries survive a container that does not hold them yet. Under one of the
    // library's own names the creator is asked only for what the library's row builds nothing
    // for (a "Param" of a type word outside its row). Registering a name again replaces its
    // creator, an empty creator removes it. Any thread; a creator runs without the registry's
    // lock held.
    static void registerNodeName(const std::string& elementName, NodeCreator create);

    // The registered default range of the name, else the parameter's min/max range.
    static void handlePhaseSourceUpdateWithDefaultRange(ParamRange& param, const std::string& defaultRangeName);
    // Driven by a non-static phase source: the range becomes the default start/stop range, and the
    // current one follows only when it equalled the default. Otherwise both become the whole
    // min/max range.
    static void handlePhaseSourceUpdateWithRange(ParamRange& param, const ValueRange<double>& range);
};

} // namespace zk
