/*
 * Turns one message into a line of text by finding its concrete class at run time, so that tests
 * can compare address, type number and argument in a single string.
 */
#pragma once

// OSC output messages as text, for tests to compare: "address type argument".

#include "qn/control/tests/InputCapture.h"
#include "tarnel/coreext/ZKOutputMessages.h"

#include <string>

namespace qntest {

// A class not matched below ends after the type number, as a trigger's "/a 7" does. Blobs show
// only their size and whether data is present, so their contents need a separate check.
inline std::string describeOscMessage(const zk::BaseOscOutputMessage& m)
{
    std::string out = m.address + " " + std::to_string(m.valueType);
    if (const auto* v = dynamic_cast<const zk::ValueOscOutputMessage*>(&m))
        out += " " + number(v->getValue());
    else if (const auto* s = dynamic_cast<const zk::StringOscOutputMessage*>(&m))
        out += " " + s->text;
    else if (const auto* b = dynamic_cast<const zk::BlobOscOutputMessage*>(&m))
        out += " " + std::to_string(b->getSize()) + (b->getData() ? " bytes" : " null");
    else if (const auto* c = dynamic_cast<const zk::ColorOscOutputMessage*>(&m))
        out += " " + number(c->color.r) + "," + number(c->color.g) + "," + number(c->color.b) + "," + number(c->color.a);
    return out;
}

} // namespace qntest
