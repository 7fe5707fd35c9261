/*
 * Registers makers with the core: one for the root's TurboJPEG handle cache, one that picks a
 * codec by FourCC and one for each still extension. The lambdas capture nothing, so they can
 * outlive the call. Removal puts an empty maker in the same places, so both functions must list
 * the same extensions.
 */
#include "tarnel/coreext/ZKCoreExtSeams.h"

#include "core/ZKZenkit.h"
#include "tarnel/coreext/ZKTJPEGHandleCache.h"
#include "tarnel/coreext/ZKTJPEGImageFormatReader.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "video/formats/ffmpeg/ZKVideoFormatReaderFFMPEG.h"
#include "video/formats/images/ZKImageVideoFormat.h"

#include <memory>

namespace zk {

void installCoreExtSeams()
{
    Zenkit::setApplicationObjectMakers({ [](Zenkit::ApplicationObjects& made) {
        auto cache = std::make_unique<TJPEGHandleCache>();
        // The raw pointer is taken before the move, which leaves cache null; the objects list then
        // owns the cache.
        made.tjpegHandleCache = cache.get();
        made.objects.push_back(std::move(cache));
    } });
    VideoFormatReaderFFMPEG::setCodecInfoMaker([](CodecFourCC fourCC) -> std::unique_ptr<VideoCodecInfo> {
        if (fourCC == CodecFourCC('j', 'p', 'e', 'g'))
            return std::make_unique<VideoCodecInfoTJPEG>();
        return nullptr;
    });
    for (const char* extension : { "jpg", "jpeg" })
        ImageVideoFormat::setReaderMaker(extension,
                                         [](const File& file, const ImageLimits& limits,
                                            ImageStatus& status) -> std::unique_ptr<VideoFormatReader> {
                                             auto reader = std::make_unique<TJPEGImageFormatReader>(file, limits);
                                             // The reader is returned whatever its open status, so
                                             // a non-null result alone does not mean that the file
                                             // opened.
                                             status = reader->getOpenStatus();
                                             return reader;
                                         });
}

void removeCoreExtSeams()
{
    Zenkit::setApplicationObjectMakers({});
    VideoFormatReaderFFMPEG::setCodecInfoMaker({});
    for (const char* extension : { "jpg", "jpeg" })
        ImageVideoFormat::setReaderMaker(extension, {});
}

} // namespace zk
