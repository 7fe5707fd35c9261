// The DMX controller's state file comes from outside: any document is read into the controller or
// skipped in parts, every input it makes keeps its subnet and universe within 0 to 15 and its
// Dalgrid within the choices, and the controller then writes its state again.
#include "qn/control/QNShortcutManagers.h"
#include "core/xml/ZKXmlUtils.h"
#include "qn/dmx/QNDmxController.h"
#include "qn/dmx/QNDmxInput.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

qn::DmxController& controller()
{
    static bool set = [] {
        // Loopback only, nothing sent, the localhost entry alone listed.
        qn::ArtNet::Options o;
        o.bindAddress = 0x7F000001;
        o.port = 0;
        o.listing = [] { return std::vector<qn::InterfaceAddressEntry>{}; };
        o.send = [](int, uint32_t, uint16_t, const std::vector<uint8_t>&) { return false; };
        qn::DmxController::setNodeOptions(o);
        return true;
    }();
    (void)set;
    return qn::DmxController::getInstance();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qn::DmxController& c = controller();
    static qn::DMXShortcutManager manager(nullptr, c);
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (document && document->first_node())
        c.readState(document->first_node(), false);
    c.forEachInput([](qn::DmxInput* input) {
        auto* a = static_cast<qn::DmxInputArtNet*>(input);
        if (a->getSubnet() > 15 || a->getUniverse() > 15 || input->getDalgrid() > 3)
            std::abort();
    });
    zk::XmlPool pool;
    if (!c.writeState(pool, false))
        std::abort();
    while (qn::DmxInput* input = c.getInput(0))
        c.removeInput(input);
    return 0;
}
