#include "qn/widgets/QNStyleTarget.h"

#include "core/signals/ZKUsePtr.h"
#include "params/style/ZKStyleManager.h"

#include <stdexcept>

namespace qn {

StyleTarget::StyleTarget() = default;

StyleTarget::~StyleTarget() = default;

void StyleTarget::listen(const std::string& name)
{
    observer.when(style[name].getSubject().valueChanged).call(zk::make_discard_call([this, name] {
        styleChanged(name);
    }));
}

void StyleTarget::listen(const StyleBase& binding)
{
    listen(binding.getName());
}

void StyleTarget::inheritStyle(const zk::StyleSheet& sheet)
{
    for (const auto& [name, property] : sheet)
        style[name].inherit(property);
}

void StyleTarget::inheritUnsetStyle(const zk::StyleSheet& sheet)
{
    for (const auto& [name, property] : sheet)
    {
        const auto it = style.find(name);
        if (it == style.end() || it->second.isNull())
            style[name].inherit(property);
    }
}

void StyleTarget::inheritStyleClass(const std::string& className)
{
    // The manager answers an unknown class with an empty sheet; a view asking for one is a
    // programming error, so it fails loudly here.
    const style::Manager& manager = style::Manager::getInstance();
    if (!manager.hasClass(className))
        throw std::out_of_range("no style class '" + className + "'");
    inheritUnsetStyle(manager.getClass(className));
}

void StyleTarget::styleChanged(const std::string&) {}

} // namespace qn
