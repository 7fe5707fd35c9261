/*
 * Finds or makes thumbnails for media files, video sources and extensions, looking first in
 * memory, then among the PNGs in the cache folder, and then asking a generator. Cached requests
 * meet in getStoring, where one thread makes an image while others asking for the same file wait
 * for it. Images in memory are dropped by least recent use once they exceed a byte limit, and
 * failures are remembered until clear. The lock guards the maps and lists but is not held while
 * images are decoded, generated or written. File thumbnails carry a hash of the file's path in
 * their name, by which the images of older versions are found and deleted.
 */
#include "tarnel/media/thumbnails/QNThumbnailCache.h"

#include "qn/app/QNFileUtils.h"
#include "qn/app/QNWellFormedText.h"
#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "core/files/ZKFileSave.h"
#include "core/threads/ZKWaitableEvent.h"
#include "gfx/effectlibrary/ZKExtension.h"
#include "gfx/effectlibrary/ZKFFGLGenerator.h"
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

#include <cstring>

namespace qn {

namespace {
// The second part of an extension thumbnail's name: any text that stays the same from run to run.
constexpr const char* rootText = "zenkit";

// A missing or undecodable file gives an invalid image, which makes getStoring go on to the
// generator and write the PNG anew.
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
    // Encoded in memory first, so a failed encoding leaves the disk untouched.
    juce::MemoryOutputStream bytes(16384);
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(image, bytes))
        return false;
    return zk::saveFileContent(zk::File(file.getFullPathName().toStdString()),
                               std::string_view(static_cast<const char*>(bytes.getData()), bytes.getDataSize()),
                               "ThumbnailCache");
}

// The function name is fixed and the number is whatever the caller passes, so a message stays the
// same when code moves.
void logEscape(int line, const char* reason)
{
    zk::logPrint(zk::ERROR, "Escaped from error in %s(%i): %s.", "getVideoThumbnail", line, reason);
}

// FNV-1a of the path's bytes: the same in every run and build, 16 hex digits.
juce::String pathHash(const juce::File& file)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char* c = file.getFullPathName().toRawUTF8(); *c; ++c)
    {
        // The cast matters where char is signed: a byte above 127 would be sign-extended and flip
        // the upper 56 bits, giving other names for non-ASCII paths.
        hash ^= uint8_t(*c);
        hash *= 1099511628211ull;
    }
    // toHexString drops leading zeros. The padding restores them, because tailOf counts on exactly
    // 16 digits.
    return juce::String::toHexString(juce::int64(hash)).paddedLeft('0', 16);
}

// Counts four bytes per pixel whatever the image's format: 160 x 90 is 57600. An invalid image
// counts as 0.
size_t bytesOf(const juce::Image& image)
{
    return image.isValid() ? size_t(image.getWidth()) * size_t(image.getHeight()) * 4 : 0;
}

// A generator that also says whether its image is stored under the name asked for.
using StoringGenerator = std::function<juce::Image(bool& store)>;

} // namespace

// The source manager may be null; preset files are then not looked up and the preset's plain name
// is used.
ThumbnailCache::ThumbnailCache(zk::VideoSourceManager* sourceManager, const juce::File& cacheFolder, int w, int h,
                               zk::AutoSize fitMode, size_t maxHeld)
    : sources(sourceManager), width(w), height(h), fit(fitMode), maxBytes(maxHeld), folder(cacheFolder)
{
}

// The part from the underscore on is the tail that tailOf recognises and getFileThumbnail passes
// to removeOtherVersions. All three must change together.
juce::File ThumbnailCache::getCacheFile(const juce::File& file, const juce::String& suffix) const
{
    return getCacheFileName(file, folder, "_" + pathHash(file) + suffix);
}

// The caller must hold the write lock. Each key in images has one entry in uses, most recent
// first, and bytes is the sum over the held images.
void ThumbnailCache::holdLocked(const std::string& key, const juce::Image& image)
{
    if (!image.isValid())
    {
        // Remembering the failure keeps a broken file from being tried again at each request.
        locked.failed.insert(key);
        return;
    }
    auto found = locked.images.find(key);
    if (found == locked.images.end())
    {
        // The key goes to the front first so that begin() is its own position. A std::list
        // iterator stays valid when its node is moved, so the stored one can be used for later
        // hits.
        locked.uses.push_front(key);
        found = locked.images.emplace(key, Locked::Held{ image, bytesOf(image), locked.uses.begin() }).first;
        locked.bytes += found->second.bytes;
    }
    else
    {
        // The old size comes off before it is overwritten, or the sum would drift.
        locked.bytes -= found->second.bytes;
        found->second.image = image;
        found->second.bytes = bytesOf(image);
        locked.bytes += found->second.bytes;
        locked.uses.splice(locked.uses.begin(), locked.uses, found->second.use);
    }
    // Drops from the back, the least recently used, but keeps at least one image even if it alone
    // exceeds the limit. With a limit of 100000 and images of 57600, the second brings 115200, so
    // the first goes and 57600 remain.
    while (locked.bytes > maxBytes && locked.uses.size() > 1)
    {
        const auto last = locked.images.find(locked.uses.back());
        locked.bytes -= last->second.bytes;
        locked.images.erase(last);
        locked.uses.pop_back();
    }
}

juce::Image ThumbnailCache::get(const juce::File& cacheFile, const Generator& generator)
{
    // An empty generator is passed on as an empty one, since getStoring tests for that. Capturing
    // by reference is fine because getStoring runs the generator before it returns.
    return getStoring(cacheFile, generator ? StoringGenerator([&generator](bool&) { return generator(); })
                                           : StoringGenerator());
}

juce::Image ThumbnailCache::getStoring(const juce::File& cacheFile, const std::function<juce::Image(bool&)>& generator)
{
    const std::string key = cacheFile.getFullPathName().toStdString();
    // Set just in the thread that registers the key and so has to make the image; the others leave
    // the loop with a result or take over in a later round.
    std::shared_ptr<zk::WaitableEvent> made;
    for (;;)
    {
        std::shared_ptr<zk::WaitableEvent> other;
        {
            // The write lock even for a hit: a hit moves the image to the front of the uses.
            zk::ScopedWriteLock write(locked);
            if (const auto found = locked.images.find(key); found != locked.images.end())
            {
                locked.uses.splice(locked.uses.begin(), locked.uses, found->second.use);
                return found->second.image;
            }
            // An earlier failure answers at once with an invalid image, until clear forgets it.
            if (locked.failed.count(key) != 0)
                return {};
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
        // Waits outside the lock, which the maker needs in order to publish its result.
        other->waitForTrigger();
        // Looked up again: a clear meanwhile leaves nothing, and this thread makes it then.
    }

    // store starts as true, so a generator that ignores it gets its image written.
    bool fromGenerator = false, store = true;
    juce::Image image;
    if (cacheFile.existsAsFile())
    {
        image = decodePng(cacheFile);
        if (image.isValid())
            decoded.fetch_add(1);
    }
    // Without a generator a missing PNG ends as a failure, and a later call with a generator for
    // the same file gets nothing until clear.
    if (!image.isValid() && generator)
    {
        image = generator(store);
        fromGenerator = true;
        generated.fetch_add(1);
    }
    // Written before the waiters go on: one evicted at once is found on disk.
    if (fromGenerator && store && image.isValid())
        writePng(image, cacheFile);
    {
        // Result and pending entry change under one lock. Between two separate locks, another
        // thread could find neither and make the image a second time.
        zk::ScopedWriteLock write(locked);
        holdLocked(key, image);
        locked.pending.erase(key);
    }
    made->triggerAll();
    return image;
}

void ThumbnailCache::clear()
{
    // Pending entries stay, because their makers are still at work and will add their image after
    // the clear. The list of versions stays too, as the files on disk are not touched.
    zk::ScopedWriteLock write(locked);
    locked.images.clear();
    locked.uses.clear();
    locked.bytes = 0;
    locked.failed.clear();
}

size_t ThumbnailCache::getNumImages() const
{
    zk::ScopedReadLock read(locked);
    return locked.images.size();
}

size_t ThumbnailCache::getBytesHeld() const
{
    zk::ScopedReadLock read(locked);
    return locked.bytes;
}

size_t ThumbnailCache::getNumFailed() const
{
    zk::ScopedReadLock read(locked);
    return locked.failed.size();
}

namespace {
// "_" and 16 hex digits before one of the suffixes: the tail of a file thumbnail's name.
juce::String tailOf(const juce::String& name)
{
    for (const char* suffix : { "_video.png", "_audio.png" })
        if (name.endsWith(suffix))
        {
            // 17 is the underscore and 16 digits. For "clip_0123456789abcdef_video.png", 31
            // characters less 10 for the suffix less 17 gives 4, the place of the underscore. A
            // name too short gives a negative index and is passed over.
            const int hashAt = name.length() - int(std::strlen(suffix)) - 17;
            if (hashAt >= 0 && name[hashAt] == '_' &&
                name.substring(hashAt + 1, hashAt + 17).containsOnly("0123456789abcdef"))
                return name.substring(hashAt);
        }
    return {};
}
} // namespace

// Deletes the thumbnails with the same tail, so of the same path and kind, but another name. It
// takes the lock itself, so it must be called without it, as the generator in getFileThumbnail is.
void ThumbnailCache::removeOtherVersions(const juce::File& newFile, const juce::String& tail)
{
    // The folder is listed once per run, not once per new thumbnail: an import of thousands of
    // files would otherwise list thousands of names for each.
    bool listed = false;
    {
        zk::ScopedReadLock read(locked);
        listed = locked.versionsRead;
    }
    std::vector<juce::File> found;
    // Listing the folder is slow, so it happens outside the lock. Two threads may both list it;
    // the check under the write lock below lets the first result count and drops the other.
    if (!listed)
        for (const juce::File& f : newFile.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.png"))
            found.push_back(f);
    std::vector<std::string> old;
    {
        zk::ScopedWriteLock write(locked);
        if (!locked.versionsRead)
        {
            locked.versionsRead = true;
            for (const juce::File& f : found)
                if (const juce::String t = tailOf(f.getFileName()); t.isNotEmpty())
                    locked.versions[t.toStdString()].push_back(f.getFileName().toStdString());
        }
        // A tail not seen before gets an empty list here, so nothing is deleted for it.
        std::vector<std::string>& names = locked.versions[tail.toStdString()];
        const std::string kept = newFile.getFileName().toStdString();
        for (const std::string& name : names)
            if (name != kept)
                old.push_back(name);
        // From now on the new name is the one known version, and the next change of the file will
        // find it here without listing the folder.
        names.assign(1, kept);
    }
    for (const std::string& name : old)
        newFile.getParentDirectory().getChildFile(juce::String(name)).deleteFile();
}

juce::Image ThumbnailCache::getFileThumbnail(const juce::File& file, const juce::String& suffix,
                                             const Generator& generator)
{
    const juce::File cacheFile = getCacheFile(file, suffix);
    // The lambda runs when neither memory nor disk had the image, so old versions are removed just
    // when a new one has been made. If making it fails, the old files stay.
    return getStoring(cacheFile, [&](bool&) {
        juce::Image image = generator();
        // A new version of the file: the thumbnails of the versions before it go.
        if (image.isValid())
            removeOtherVersions(cacheFile, "_" + pathHash(file) + suffix);
        return image;
    });
}

juce::Image ThumbnailCache::getVideoThumbnail(const juce::File& file)
{
    return getFileThumbnail(file, "_video.png", [this, file] {
        zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
        zk::ContextManager* contexts = root ? root->getContextManager() : nullptr;
        // Without a running root there is no secondary context and null is passed instead.
        zk::VideoSourcePtr source = zk::createVideoSourceForThumbnail(
            toZkFile(file.getFullPathName()), contexts ? contexts->getSecondaryContext() : nullptr);
        if (!source)
            return juce::Image();
        juce::Image image(juce::Image::ARGB, width, height, true);
        // A failed rendering returns an invalid image, not the blank one, so that it is recorded
        // as a failure and not stored as a picture.
        return renderVideoSourceThumbnail(*source, image, fit, 0.05) ? image : juce::Image();
    });
}

juce::Image ThumbnailCache::getAudioThumbnail(const juce::File& file)
{
    return getFileThumbnail(file, "_audio.png", [this, file] {
        // The reader is a plain pointer taken from this source, so the source must live until the
        // drawing is done.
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
    // The source may be one the caller is using, so its size is put back whether or not the
    // drawing succeeded.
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
    // A live thumbnail bypasses the cache, as its content may change. If there are no pixels or
    // they cannot be converted, the ordinary ways below are tried.
    if (source.hasLiveThumbnail())
    {
        juce::Image image;
        if (const std::shared_ptr<zk::Pixels> pixels = source.getCustomThumbnail())
            if (PixelsUtils::pixelsToImage(*pixels, image, true))
                return image;
    }
    zk::Extension* extension = source.getExtension();
    // Without an extension there is no name to cache under, so the source is rendered at each
    // call.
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
    // Locking holds the preset, and the lambda below copies the pointer, so it cannot vanish
    // before a source is created from it.
    std::shared_ptr<zk::XmlState> preset = extension.getPresets().getStateByName(presetName).lock();
    if (preset && sources)
        if (const auto presetFile = sources->getPresetFile(extension, presetName))
            name = getCacheFileName(juce::File(qn::textFromUtf8(presetFile->getFullPath())), folder, ".png")
                       .getFileNameWithoutExtension()
                       .toStdString();
    const juce::File cacheFile = folder.getChildFile(
        qn::textFromUtf8(extension.getUniqueId() + "_" + rootText + "_" + name + ".png"));

    // An extension that brings its own picture is drawn from that, with no source created.
    if (extension.getThumbnailData() != nullptr)
        return get(cacheFile, [this, &extension] {
            juce::Image image(juce::Image::ARGB, width, height, true);
            return drawExtensionThumbnail(extension, image) ? image : juce::Image();
        });

    return getStoring(cacheFile, [this, &extension, preset, name](bool& store) {
        std::unique_ptr<zk::VideoSource, zk::GfxObjectDeleter> source(
            preset ? extension.createSource(std::weak_ptr<zk::XmlState>(preset))
                   : extension.createSource(extension.getUniqueId()));
        if (!source)
        {
            logEscape(168, "Cannot instantiate extension's video source, cannot generate thumbnail");
            return juce::Image();
        }
        // Such a source would have nothing to render, so it ends as a failure, not as an empty
        // picture.
        if (auto* generatorSource = dynamic_cast<zk::GeneratorVideoSource*>(source.get());
            generatorSource && !generatorSource->getGenerator())
        {
            logEscape(172, "Generator not present on generator source, cannot generate thumbnail");
            return juce::Image();
        }
        if (auto* generatorSource = dynamic_cast<zk::GeneratorVideoSource*>(source.get()))
            if (auto ffgl = std::dynamic_pointer_cast<zk::FFGLGenerator>(generatorSource->getGenerator()))
            {
                // Named after the plug-in file's version: a changed plug-in gets a new thumbnail.
                // Only that name is stored on disk, so the next run looks the plug-in up again.
                const zk::File plugin = ffgl->getPluginFile();
                const juce::File named =
                    getCacheFileName(juce::File(qn::textFromUtf8(plugin.getFullPath())), folder, "_ffgl.png");
                const juce::File ffglFile = named.getParentDirectory().getChildFile(
                    named.getFileNameWithoutExtension() + "_" + qn::textFromUtf8(name) + "_ffgl.png");
                // Concerns the outer name alone: its image is held in memory but not written,
                // while the inner call writes the PNG. The two names must differ, because the
                // outer one is still pending and this thread would otherwise wait for its own
                // event.
                store = false;
                return getStoring(ffglFile, [this, &source](bool&) { return renderSource(*source); });
            }
        return renderSource(*source);
    });
}

} // namespace qn
