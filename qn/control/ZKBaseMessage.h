#pragma once

#include <cstdint>

namespace zk {

// The root of the control input's messages: what the message's value is. Its kinds build on it.
class BaseMessage
{
public:
    virtual ~BaseMessage() = default;

    int32_t valueType = 0;
};

} // namespace zk
