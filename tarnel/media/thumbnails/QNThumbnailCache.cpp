#include "tarnel/media/thumbnails/QNThumbnailCache.h"

#include "qn/app/QNFileUtils.h"
#include "qn/app/QNWellFormedText.h"
#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/files/ZKFileSave.h"
#include "core/threads/ZKWaitableEvent.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "gfx/renderer/ZKContextManager.h"
#include "tarnel/media/QNAudioUtils.h"
#include "qn/media/QNPixelsUtils.h"
#include "tarnel/media/stills/QNSourceThumbnails.h"
#include "params/xml/ZKXmlStates.h"
#include "video/formats/pixels/ZKPixels.h"
#include "video/sources/ZKSourceExtension.h"
#include "video/sources/ZKVideoSource.h"
#include "video/sources/generator/ZKGeneratorVideoSource.h"
#include "qn/widgets/QNColourUtils.h"
#include "ZKVideoSourceManager.h"

namespace qn {

namespace {
// The second part of an extension thumbnail's name: any text that stays the same from run to run.
constexpr const char* rootText = "zenkit";

juce::Image decodePng(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    juce::PNGImageFormat png;
    return png.decodeImage(in);
}

// Through a temporary file in the same folder: a reader never finds half a PNG, and two writers
// do not interleave.
bool writePng(const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream bytes(16384);
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(image, bytes))
        return false;
    return zk::saveFileContent(zk::File(file.getFullPathName().toStdString()),
                               std::string_view(static_cast<const char*>(bytes.getData()), bytes.getDataSize()),
                               "ThumbnailCache");
}

void logEscape(int line, const char* reason)
{
    zk::logPrint(zk::ERROR, "Escaped from error in %s(%i): %s.", "getVideoThumbnail", line, reason);
}
} // namespace

ThumbnailCache::ThumbnailCache(zk::VideoSourceManager* sourceManager, const juce::File& cacheFolder, int w, int h,
                               zk::AutoSize fitMode)
    : sources(sourceManager), width(w), height(h), fit(fitMode), folder(cacheFolder)
{
}

juce::Image ThumbnailCache::get(const juce::File& cacheFile, const Generator& generator)
{
    const std::string key = cacheFile.getFullPathName().toStdString();
    std::shared_ptr<zk::WaitableEvent> made;
    for (;;)
    {
        {
            zk::ScopedReadLock read(locked);
            if (const auto found = locked.images.find(key); found != locked.images.end())
                return found->second;
        }
        std::shared_ptr<zk::WaitableEvent> other;
        {
            zk::ScopedWriteLock write(locked);
            if (const auto found = locked.images.find(key); found != locked.images.end())
                return found->second;
            if (const auto pending = locked.pending.find(key); pending != locked.pending.end())
                other = pending->second;
            else
            {
                // Manual reset: every thread that took the event passes, however late it waits.
                made = std::make_shared<zk::WaitableEvent>(true);
                locked.pending.emplace(key, made);
            }
        }
        if (made)
            break;
        other->waitForTrigger();
        // Looked up again: a clear meanwhile leaves nothing, and this thread makes it then.
    }

    bool fromGenerator = false;
    juce::Image image;
    if (cacheFile.existsAsFile())
    {
        image = decodePng(cacheFile);
        if (image.isValid())
            decoded.fetch_add(1);
    }
    if (!image.isValid() && generator)
    {
        image = generator();
        fromGenerator = true;
        generated.fetch_add(1);
    }
    {
        zk::ScopedWriteLock write(locked);
        locked.images[key] = image;
        locked.pending.erase(key);
    }
    made->triggerAll();
    if (fromGenerator && image.isValid())
        writePng(image, cacheFile);
    return image;
}

void ThumbnailCache::clear()
{
    zk::ScopedWriteLock write(locked);
    locked.images.clear();
}

size_t ThumbnailCache::getNumImages() const
{
    zk::ScopedReadLock read(locked);
    return locked.images.size();
}

juce::Image ThumbnailCache::getVideoThumbnail(const juce::File& file)
{
    return get(getCacheFileName(file, folder, "_video.png"), [this, file] {
        zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
        zk::ContextManager* contexts = root ? root->getContextManager() : nullptr;
        zk::VideoSourcePtr source = zk::createVideoSourceForThumbnail(
            toZkFile(file.getFullPathName()), contexts ? contexts->getSecondaryContext() : nullptr);
        if (!source)
            return juce::Image();
        juce::Image image(juce::Image::ARGB, width, height, true);
        return renderVideoSourceThumbnail(*source, image, fit, 0.05) ? image : juce::Image();
    });
}

juce::Image ThumbnailCache::getAudioThumbnail(const juce::File& file)
{
    return get(getCacheFileName(file, folder, "_audio.png"), [this, file] {
        std::unique_ptr<juce::AudioFormatReaderSource> source(createReaderSourceForFile(file));
        juce::AudioFormatReader* reader = source ? source->getAudioFormatReader() : nullptr;
        if (!reader)
            return juce::Image();
        juce::Image image(juce::Image::ARGB, width, height, true);
        return drawAudioThumbnail(*reader, image, false, 0.8f) ? image : juce::Image();
    });
}

juce::Image ThumbnailCache::renderSource(zk::VideoSource& source)
{
    const int oldWidth = source.getWidth();
    const int oldHeight = source.getHeight();
    source.setSize(width, height);
    juce::Image image(juce::Image::ARGB, width, height, true);
    const bool drawn = renderVideoSourceThumbnail(source, image, fit, 0.05);
    source.setSize(oldWidth, oldHeight);
    return drawn ? image : juce::Image();
}

juce::Image ThumbnailCache::getVideoThumbnail(zk::VideoSource& source)
{
    if (source.hasLiveThumbnail())
    {
        juce::Image image;
        if (const std::shared_ptr<zk::Pixels> pixels = source.getCustomThumbnail())
            if (PixelsUtils::pixelsToImage(*pixels, image, true))
                return image;
    }
    zk::Extension* extension = source.getExtension();
    if (!extension)
        return renderSource(source);
    if (auto* sourceExtension = dynamic_cast<zk::SourceExtension*>(extension))
        return getExtensionThumbnail(*sourceExtension, "Default");
    logEscape(117, "Source's extension is not video, cannot get thumbnail");
    return {};
}

juce::Image ThumbnailCache::getExtensionThumbnail(zk::SourceExtension& extension, const std::string& presetName)
{
    std::string name = presetName;
    std::shared_ptr<zk::XmlState> preset = extension.getPresets().getStateByName(presetName).lock();
    if (preset && sources)
        if (const auto presetFile = sources->getPresetFile(extension, presetName))
            name = getCacheFileName(juce::File(qn::textFromUtf8(presetFile->getFullPath())), folder, ".png")
                       .getFileNameWithoutExtension()
                       .toStdString();
    const juce::File cacheFile = folder.getChildFile(
        qn::textFromUtf8(extension.getUniqueId() + "_" + rootText + "_" + name + ".png"));

    if (extension.getThumbnailData() != nullptr)
        return get(cacheFile, [this, &extension] {
            juce::Image image(juce::Image::ARGB, width, height, true);
            return drawExtensionThumbnail(extension, image) ? image : juce::Image();
        });

    return get(cacheFile, [this, &extension, preset] {
        std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter> source(
            preset ? extension.createSource(std::weak_ptr<zk::XmlState>(preset))
                   : extension.createSource(extension.getUniqueId()));
        if (!source)
        {
            logEscape(168, "Cannot instantiate extension's video source, cannot generate thumbnail");
            return juce::Image();
        }
        if (auto* generatorSource = dynamic_cast<zk::GeneratorVideoSource*>(source.get());
            generatorSource && !generatorSource->getGenerator())
        {
            logEscape(172, "Generator not present on generator source, cannot generate thumbnail");
            return juce::Image();
        }
        return renderSource(*source);
    });
}

} // namespace qn
