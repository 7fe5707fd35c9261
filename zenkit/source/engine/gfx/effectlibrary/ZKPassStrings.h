#pragma once

#include <string>

// Defines a pass class's three static strings (class type, display text, unique id), each built
// once on first use (thread-safe) and returned as a copy. The id expression may use classType().
#define ZK_PASS_STRINGS(Class, type, display, id)                                                                      \
    std::string Class::classType()                                                                                     \
    {                                                                                                                  \
        static const std::string text = type;                                                                          \
        return text;                                                                                                   \
    }                                                                                                                  \
    std::string Class::classDisplayStr()                                                                               \
    {                                                                                                                  \
        static const std::string text = display;                                                                       \
        return text;                                                                                                   \
    }                                                                                                                  \
    std::string Class::uniqueId()                                                                                      \
    {                                                                                                                  \
        static const std::string text = id;                                                                            \
        return text;                                                                                                   \
    }
