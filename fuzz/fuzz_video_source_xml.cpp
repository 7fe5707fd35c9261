// Hands arbitrary documents to the video-source manager's createVideoSourceFromXML, with a format
// registry that holds no formats (so no file is ever opened), and writes back what it made.
#include "ZKVideoSourceManager.h"
#include "core/tasks/ZKTask.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/sources/ZKVideoSource.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

zk::Zenkit* bringUp()
{
    zk::TaskManager::Instance(1);
    zk::Zenkit* root = zk::Zenkit::create(0x80 | 0x100 | 0x200);
    root->setup();
    root->getVideoFormatManager()->clearFormats();
    root->getVideoSourceManager()->init(false);
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zk::Zenkit* root = bringUp();
    const std::string text(reinterpret_cast<const char*>(data), size);
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document || !document->first_node())
        return 0;
    zk::VideoSource* source = root->getVideoSourceManager()->createVideoSourceFromXML(document->first_node());
    if (source)
    {
        // Writing completes a pending load on this thread.
        zk::XmlPool pool;
        source->writeState(pool, true);
        source->getDescription();
        delete source;
    }
    root->executeMessageTask();
    return 0;
}
