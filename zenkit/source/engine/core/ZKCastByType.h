#pragma once

#include <cstddef>
#include <type_traits>
#include <typeinfo>

namespace zk {

// dynamic_cast<To*>(&from), the cast made once per dynamic type and thread: in every object of one
// dynamic type a subobject at one place lies at a fixed distance from any other, so the answer
// for the last type this thread met is an offset. A fader bank is parameters of one type, and an
// audio thread meets one phase source block after block; a cast through the type's tree is dear
// on every message or block of them.
template <typename To, typename From>
To* castByType(From& from)
{
    static_assert(std::is_const_v<To> || !std::is_const_v<From>, "the cast keeps the constness");
    struct Last
    {
        const std::type_info* type = nullptr;
        std::ptrdiff_t fromWhole = 0;
        bool found = false;
        std::ptrdiff_t toTarget = 0;
    };
    thread_local Last last;
    const char* at = reinterpret_cast<const char*>(&from);
    const std::type_info* type = &typeid(from);
    const std::ptrdiff_t fromWhole = at - static_cast<const char*>(dynamic_cast<const void*>(&from));
    if (last.type != type || last.fromWhole != fromWhole)
    {
        const To* to = dynamic_cast<To*>(&from);
        last = Last{ type, fromWhole, to != nullptr, to ? reinterpret_cast<const char*>(to) - at : 0 };
    }
    return last.found ? reinterpret_cast<To*>(const_cast<char*>(at + last.toTarget)) : nullptr;
}

} // namespace zk
