// Stored Art-Net targets come from outside in state files: any text reads as a target or disables
// it, a read target writes a text that reads back as the same target, and a text that reads as a
// known type never leaves the type outside them.
#include "qn/dmx/QNArtNetTarget.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qn::ArtNetTarget target;
    std::istringstream is(text);
    is >> target;
    if (target.getType() < qn::ArtNetTarget::TT_DISABLED || target.getType() > qn::ArtNetTarget::TT_IP)
        std::abort();
    // Node names with a line break cannot come back whole; every other target does.
    if (target.getNodeName().find('\n') != std::string::npos)
        return 0;
    std::ostringstream os;
    os << target;
    qn::ArtNetTarget back;
    std::istringstream again(os.str());
    again >> back;
    if (!(back == target))
        std::abort();
    return 0;
}
