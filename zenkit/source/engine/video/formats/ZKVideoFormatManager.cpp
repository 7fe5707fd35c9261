/*
 * Walks an ordered list of owned formats to open media for reading and to start files for writing.
 * Registration order is precedence: when several formats accept a file, the earlier one is tried
 * first and a later one gets its turn only if that attempt yields nothing. Folders and file lists
 * are reduced to a sorted sequence whose first image goes through the ordinary single-file search,
 * after which the remaining images are added to the reader found. The default index is kept in
 * step with the list but plays no part in these searches.
 */
#include "video/formats/ZKVideoFormatManager.h"

#include "core/threads/ZKCriticalSection.h"
#include "core/ZKLogger.h"
#include "core/text/ZKNaturalCompare.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/formats/avfoundation/ZKAVFVideoFormat.h"
#include "video/formats/ffmpeg/ZKVideoFormatFFMPEG.h"
#include "video/formats/images/ZKImageVideoFormat.h"

#include <algorithm>
#include <set>

namespace zk {

VideoFormatManager::VideoFormatManager()
{
    ScopedLog log(INFO, "Creating VideoFormatManager");
    registerBasicFormats();
    log.EndScope(INFO, "Created VideoFormatManager");
}

VideoFormatManager::~VideoFormatManager()
{
    clearFormats();
}

void VideoFormatManager::registerBasicFormats()
{
    logPrint(INFO, "Registering basic formats");
    // None of the three asks to be the default, but the index starts at 0, so the first one
    // registered takes that role. A second call without clearFormats in between appends another
    // set.
    registerFormat(new VideoFormatFFMPEG(false), false, false);
    registerFormat(new AVFVideoFormat(), false, false);
    registerFormat(new ImageVideoFormat(), false, false);
    logPrint(INFO, "Registered %u formats", static_cast<unsigned>(formats.size()));
}

void VideoFormatManager::registerFormat(VideoFormat* format, bool setAsDefault, bool putFirst)
{
    if (format == nullptr)
        return;
    // The default index follows the format it names: a format put first moves the others up one.
    if (putFirst)
    {
        formats.insert(formats.begin(), std::unique_ptr<VideoFormat>(format));
        // With three formats and default index 2, a format put first makes it 3, which still names
        // the same object. In a list that was empty the newcomer itself must get 0, since 1 would
        // lie past the end.
        defaultIndex = setAsDefault || formats.size() == 1 ? 0 : defaultIndex + 1;
    }
    else
    {
        formats.emplace_back(format);
        if (setAsDefault)
            defaultIndex = static_cast<int>(formats.size()) - 1;
    }
}

VideoFormat* VideoFormatManager::getKnownFormat(int index) const
{
    // This range check is also what makes getDefaultFormat answer null while the list is empty.
    if (index < 0 || index >= static_cast<int>(formats.size()))
        return nullptr;
    return formats[static_cast<size_t>(index)].get();
}

VideoFormat* VideoFormatManager::findFormatForFileExtension(const std::string& extension) const
{
    // Searching for an empty string succeeds at position 0, so without this check the first format
    // would be returned for a name without extension.
    if (extension.empty())
        return nullptr;
    for (const auto& format : formats)
        if (format->getFileExtensions().find(extension) != std::string::npos)
            return format.get();
    return nullptr;
}

std::string VideoFormatManager::getWildcardForAllFormats() const
{
    std::string all;
    for (const auto& format : formats)
        all += format->getFileExtensions();
    return all;
}

VideoFormatReader* VideoFormatManager::createReaderFor(const File& file, bool needsMultipleFiles,
                                                       VideoFormatReader::Purpose purpose,
                                                       std::shared_ptr<Context> context, bool sampleAccurate)
{
    // The sequence path comes back into this function with its first image rather than the folder,
    // so the recursion goes one level deep.
    if (file.existsAsDirectory())
        return createReaderForImageSequence(file);
    if (!file.exists())
        return nullptr;
    for (const auto& format : formats)
    {
        if (!format->canHandleFile(file))
            continue;
        // A format limited to one file could open the first image but not take the rest of the
        // sequence.
        if (needsMultipleFiles && !format->canReaderHandleMultipleFiles())
            continue;
        VideoFormatReader* reader = nullptr;
        if (format->needsActiveOpenGLContextForCreationOfReader())
        {
            if (context)
            {
                // The context is selected only for the duration of this block, so the reader has
                // to be created inside it.
                ScopedContextSelector selector(context);
                reader = format->createReaderFor(file, purpose, false);
            }
            else
            {
                // The primary context stands in for the rest of this call.
                Zenkit* root = Zenkit::getInstanceWithoutCreating();
                // Without a library root or a primary context the reader stays null and the search
                // moves on to the next format.
                ContextManager* contexts = root != nullptr ? root->getContextManager() : nullptr;
                context = contexts != nullptr ? contexts->getPrimaryContext() : nullptr;
                if (context)
                {
                    // The lock is declared before the selector, and C++ destroys locals in
                    // reverse, so the context selection is undone while the render lock is still
                    // held.
                    ScopedLock lock(root->getRenderLock());
                    ScopedContextSelector selector(context);
                    reader = format->createReaderFor(file, purpose, false);
                }
            }
        }
        else
        {
            reader = format->createReaderFor(file, purpose, sampleAccurate);
        }
        // Accepting the extension does not promise that the content can be opened; a null reader
        // just passes the file on to the next format.
        if (reader == nullptr)
            continue;
        // One side over the limit is enough to refuse, while a side equal to it passes. The reader
        // has not been handed out yet, so it is deleted here.
        if (reader->getTextureWidth() > GfxInfo::ZK_MAX_TEXTURE_SIZE ||
            reader->getTextureHeight() > GfxInfo::ZK_MAX_TEXTURE_SIZE)
        {
            delete reader;
            return nullptr;
        }
        return reader;
    }
    return nullptr;
}

VideoFormatReader* VideoFormatManager::createReaderForImageSequence(const File& folder)
{
    static const std::set<std::string> sequenceExtensions = { "png", "jpg", "jpeg", "tiff", "tif" };
    std::vector<File> entries;
    File::getFilesInDirectory(folder, entries, true);
    std::vector<File> images;
    for (const File& entry : entries)
        if (sequenceExtensions.count(entry.getExtension()) != 0)
            images.push_back(entry);
    if (images.empty())
        return nullptr;
    return createReaderForImageSequence(images);
}

VideoFormatReader* VideoFormatManager::createReaderForImageSequence(const std::vector<File>& files)
{
    if (files.empty())
        return nullptr;
    // The caller's list is const, so a copy is sorted. The stable sort keeps names that compare
    // equal, such as a.png and a.jpg, in the order given, while natural order puts img2 before
    // img10.
    std::vector<File> sorted = files;
    std::stable_sort(sorted.begin(), sorted.end(), [](const File& a, const File& b) {
        return natCompare(a.getFilenameWithoutExtension(), b.getFilenameWithoutExtension());
    });
    // The null context makes a format that needs OpenGL fall back to the primary one.
    VideoFormatReader* reader =
        createReaderFor(sorted.front(), true, VideoFormatReader::Purpose::Playback, nullptr, false);
    if (reader == nullptr)
        return nullptr;
    // Starts at 1 because the reader was opened on the first file.
    for (size_t i = 1; i < sorted.size(); ++i)
        reader->addFile(sorted[i], false);
    return reader;
}

VideoFormatWriter* VideoFormatManager::createWriterFor(File& file, FrameRate frameRate, unsigned bytesPerPixel,
                                                       unsigned width, unsigned height, VideoCodecSettings& settings,
                                                       unsigned audioChannels, unsigned audioBytesPerSample,
                                                       unsigned audioSampleRate)
{
    for (const auto& format : formats)
    {
        if (!format->canHandleFileFormat(file.getExtension(), settings.fourCC))
            continue;
        VideoFormatWriter* writer = format->createWriterFor(file, frameRate, bytesPerPixel, width, height, 0, settings,
                                                            audioChannels, audioBytesPerSample, audioSampleRate);
        if (writer != nullptr && writer->isInitialized())
            return writer;
        // Covers both failures, as deleting null does nothing. The failed writer is gone before
        // the next format is asked, so this call never has two writers on the same file.
        delete writer;
    }
    return nullptr;
}

VideoFormatWriter* VideoFormatManager::createWriterFor(File& file, VideoCodecSettings& settings,
                                                       unsigned audioChannels, unsigned audioBytesPerSample,
                                                       unsigned audioSampleRate)
{
    // Clamping comes before the cast: a width of -1 would otherwise turn into 4294967295. Zero and
    // negative values all reach the formats as 0.
    const unsigned width = settings.width > 0 ? static_cast<unsigned>(settings.width) : 0;
    const unsigned height = settings.height > 0 ? static_cast<unsigned>(settings.height) : 0;
    const unsigned depth = settings.bytesPerPixel > 0 ? static_cast<unsigned>(settings.bytesPerPixel) : 0;
    return createWriterFor(file, settings.frameRate, depth, width, height, settings, audioChannels,
                           audioBytesPerSample, audioSampleRate);
}

void VideoFormatManager::release()
{
    // The formats stay registered and owned; only clearFormats destroys them.
    for (const auto& format : formats)
        format->release();
}

void VideoFormatManager::clearFormats()
{
    // The standard does not specify in which order a vector's clear destroys its elements, so
    // popping from the back is what guarantees last to first.
    while (!formats.empty())
        formats.pop_back();
    // Back at 0, the next format registered becomes the default again.
    defaultIndex = 0;
}

} // namespace zk
