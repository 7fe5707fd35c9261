// Saved shortcut collections: a document of "ShortcutManager" elements is read into a manager's
// three collections. A document that does not parse changes nothing; one that does leaves every
// member indexed under its own key, and what the collections write reads back the same.
#include "MidiSetController.h"

#include "qn/control/QNShortcut.h"
#include "qn/control/QNShortcutCollection.h"
#include "qn/control/QNShortcutManager.h"
#include "qn/control/QNShortcutManagerSet.h"
#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"

#include <rapidxml_print.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Seeds a keyboard-only manager with one shortcut, keeps its three collections as text and then
// reads the input into it. After a refusal the collections must still give that text. After a
// success each member must be found through its own key, and a second manager that reads the
// written text must end with collections of the same sizes. A broken rule ends the process through
// abort.
class KeyManager : public qn::ShortcutManager
{
public:
    explicit KeyManager(qn::ShortcutManagerSet* set) : qn::ShortcutManager(set, 1) {}
    std::shared_ptr<qn::Shortcut> createShortcut(const qn::Path& path, const qn::RawInputMessage& input,
                                                 zk::Subtarget subtarget, std::string node) override
    {
        return std::make_shared<qn::KeyboardShortcut>(path, input, subtarget, node);
    }
    std::shared_ptr<qn::Shortcut> createShortcutFromXml(const zk::XmlNode& element) override
    {
        return std::make_shared<qn::KeyboardShortcut>(&element);
    }
};

std::string print(const zk::XmlNode* node)
{
    std::string text;
    if (node)
        rapidxml::print(std::back_inserter(text), *node, rapidxml::print_no_indenting);
    return text;
}

// Wraps the three collections in one root element, so the result is a single document that
// readCollectionsFromText can take. Each pool lives until its collection has been printed, because
// the nodes are built in it.
std::string writeAll(KeyManager& manager)
{
    std::string text = "<Shortcuts>";
    for (int i = 0; i < 3; ++i)
    {
        zk::XmlPool pool;
        text += print(manager.getCollection(i)->writeState(pool, true));
    }
    return text + "</Shortcuts>";
}

void checkIndexes(KeyManager& manager)
{
    size_t members = 0;
    for (int i = 0; i < 3; ++i)
        for (const auto& s : manager.getCollection(i)->getShortcuts())
        {
            ++members;
            // Several shortcuts may share a key, so a non-empty list proves nothing: this very
            // object, compared by pointer, has to be in it.
            const auto under = manager.getShortcutsForKey(s->getRawInput().getKey());
            if (std::find(under.begin(), under.end(), s) == under.end())
                std::abort();
        }
    (void)members;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        zk::Logger::SetPrintHook(nullptr);
        return true;
    }();
    (void)quiet;
    qn::ShortcutManagerSet set(zkfuzz::setController());
    KeyManager manager(&set);
    auto kept = manager.createShortcut(qn::Path("/kept", -1), qn::RawInputMessage(zk::ChangeSource::Keyboard),
                                       zk::Subtarget(), "");
    manager.getShortcutCollection().add(kept, false, false);
    const std::string before = writeAll(manager);
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!manager.readCollectionsFromText(text))
    {
        if (writeAll(manager) != before)
            std::abort();
        return 0;
    }
    checkIndexes(manager);
    // What was read writes out and reads back into the same collections.
    const std::string written = writeAll(manager);
    // The second manager gets its own set and no seeded shortcut, so its members come from the
    // written text.
    qn::ShortcutManagerSet otherSet(zkfuzz::setController());
    KeyManager other(&otherSet);
    if (!other.readCollectionsFromText(written))
        std::abort();
    checkIndexes(other);
    // Compared one by one, because sizes 2, 1, 0 and 1, 2, 0 have the same total.
    for (int i = 0; i < 3; ++i)
        if (other.getCollection(i)->size() != manager.getCollection(i)->size())
            std::abort();
    return 0;
}
