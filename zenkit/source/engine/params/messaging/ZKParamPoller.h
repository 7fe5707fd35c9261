#pragma once

#include <memory>

namespace zk {

// Watches a parameter by polling instead of listening: hasChanged reports each change of the
// value once. For an owner that looks once per update anyway; one thread at a time.
template <typename P, typename T>
class ParamPoller
{
public:
    void setObject(std::shared_ptr<P> param)
    {
        object = std::move(param);
        if (object)
            lastValue = object->getValue();
    }
    const std::shared_ptr<P>& getObject() const { return object; }

    bool hasChanged()
    {
        if (!object || object->getValue() == lastValue)
            return false;
        lastValue = object->getValue();
        return true;
    }

private:
    std::shared_ptr<P> object;
    T lastValue{};
};

} // namespace zk
