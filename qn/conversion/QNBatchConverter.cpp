#include "qn/conversion/QNBatchConverter.h"

#include "animation/ZKTime.h"
#include "codec/ZKVideoCodecInfo.h"
#include "qn/conversion/QNFileConverter.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/buffer/ZKBufferAllocator.h"
#include "gfx/texture/ZKTextureAllocator.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/formats/ZKVideoFormatReader.h"
#include "video/formats/ZKVideoFormatWriter.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace qn {

namespace {

uint64_t nextContextId()
{
    static std::mutex counterLock;
    static uint64_t counter = 0;
    std::lock_guard<std::mutex> hold(counterLock);
    if (counter == 0)
        counter = uint64_t(zk::getTickCount());
    return counter++;
}

std::shared_ptr<ConversionTracker> abortedTracker(std::shared_ptr<ConversionSettings> settings,
                                                  const std::string& path, const std::string& failure)
{
    auto tracker = std::make_shared<ConversionTracker>(std::move(settings), path);
    tracker->setFailure(failure);
    tracker->setState(ConversionTracker::Aborted);
    tracker->setProgress(1.0);
    return tracker;
}

bool processIsGone(long pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Temporaries in the output's folder (".name.partial-<pid>.ext") left by processes that are gone.
void removeStaleTemporaries(const std::filesystem::path& output)
{
    const std::string marker = ".partial-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), ec))
    {
        const std::string name = entry.path().filename().string();
        const size_t at = name.rfind(marker);
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at == 0)
            continue;
        const size_t digitsStart = at + marker.size();
        const size_t digitsEnd = name.find('.', digitsStart);
        const std::string digits = name.substr(digitsStart, digitsEnd == std::string::npos ? std::string::npos
                                                                                            : digitsEnd - digitsStart);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        if (entry.is_regular_file(ec) && processIsGone(std::atol(digits.c_str())))
            std::filesystem::remove(entry.path(), ec);
    }
}

// A format's quality: its name without the alpha words.
std::string qualityOf(const std::string& formatName)
{
    for (const char* words : { ", No Alpha", ", With Alpha", " No Alpha", " With Alpha" })
    {
        const size_t at = formatName.find(words);
        if (at != std::string::npos)
            return formatName.substr(0, at) + formatName.substr(at + std::strlen(words));
    }
    return formatName;
}

// The codec's format of the same quality as that one, with alpha; none when it has no such.
zk::optional<ConversionSettings::Codec::Format> alphaTwin(const ConversionSettings::Codec& codec,
                                                          const ConversionSettings::Codec::Format& format)
{
    const std::string quality = qualityOf(format.name);
    for (const auto& candidate : codec.getFormats())
        if (candidate.hasAlpha && qualityOf(candidate.name) == quality)
            return candidate;
    return std::nullopt;
}

// The decoder threads of each job when that many run at once.
unsigned decoderShare(size_t runningJobs)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(2u, cores / unsigned(std::max<size_t>(runningJobs, 1)));
}

// A writer of the temporary with those settings (a copy: the writer adapts its own); none
// without formats.
std::unique_ptr<zk::VideoFormatWriter> makeWriter(zk::File temporary, zk::VideoCodecSettings codec, unsigned channels,
                                                  unsigned sampleRate)
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::VideoFormatManager* formats = root ? root->getVideoFormatManager() : nullptr;
    if (!formats)
        return nullptr;
    return std::unique_ptr<zk::VideoFormatWriter>(channels > 0
                                                      ? formats->createWriterFor(temporary, codec, channels, 4, sampleRate)
                                                      : formats->createWriterFor(temporary, codec, 0, 0, 0));
}

std::string noWriterFailure(const ConversionSettings& settings, const zk::File& output, const zk::VideoCodecSettings& codec)
{
    return "no writer for " + output.getFullPath() + " (" +
           (settings.getCodec() ? settings.getCodec()->getName() : std::string("no codec")) + " at " +
           std::to_string(codec.width) + "x" + std::to_string(codec.height) + ")";
}

} // namespace

struct BatchConverter::Job
{
    std::shared_ptr<ConversionTracker> tracker;
    // Made when the job starts (or given whole to addConverter).
    std::unique_ptr<Converter> converter;
    // Until then, what it is made of: paths, settings and what the probe learnt, no open file.
    zk::File source;
    zk::optional<zk::FrameRate> frameRate;
    std::unique_ptr<zk::VideoCodecInfo> info;
    // Points at info.
    zk::VideoCodecSettings codec{ 0, 0, zk::FrameRate(25, 1) };
    zk::File output;
    zk::File temporary;
    unsigned audioChannels = 0;
    unsigned sampleRate = 0;
    // The empty temporary reserves the output's name until the job's writer takes it.
    bool reserved = false;
    // Cancelled before it started: it ends when its turn comes, as a started job would.
    bool cancelled = false;

    ~Job() { unreserve(); }

    void unreserve()
    {
        if (!reserved)
            return;
        reserved = false;
        std::error_code ec;
        std::filesystem::remove(temporary.getFullPath(), ec);
    }

    bool ended() const
    {
        if (converter)
            return !converter->isPending() && !converter->isConverting();
        const auto state = tracker->getState();
        return state == ConversionTracker::Done || state == ConversionTracker::Aborted;
    }
    bool pending() const { return converter ? converter->isPending() : !ended(); }
    bool converting() const { return converter && converter->isConverting(); }
    // A job that never started lets go of its temporary.
    void dropUnstarted(const std::string& failure)
    {
        reserved = true;
        unreserve();
        tracker->setFailure(failure);
        tracker->setState(ConversionTracker::Aborted);
        tracker->setProgress(1.0);
    }
};

BatchConverter::BatchConverter(const std::string& converterName, std::shared_ptr<juce::AudioFormatManager> audioFormats)
    : audioFormatManager(std::move(audioFormats)), name(converterName)
{
    if (!audioFormatManager)
    {
        audioFormatManager = std::make_shared<juce::AudioFormatManager>();
        audioFormatManager->registerBasicFormats();
    }
    setMaxConcurrent(maxConcurrent);
}

void BatchConverter::setMaxConcurrent(uint32_t jobs)
{
    maxConcurrent = std::clamp<uint32_t>(jobs, 1, 16);
    zk::Context* primary = nullptr;
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (root->getContextManager())
            primary = root->getContextManager()->getPrimaryContext().get();
    // Without a primary context (no graphics) the pool stays empty and every job aborts at start.
    if (!primary)
        return;
    std::lock_guard<std::mutex> hold(contextPoolLock);
    while (contextPool.size() < maxConcurrent)
    {
        auto context = zk::Context::createOffscreenContext(nextContextId(), primary);
        if (!context)
            break;
        contextPool.emplace_back(false, std::shared_ptr<zk::Context>(std::move(context)));
    }
}

BatchConverter::~BatchConverter()
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        while (!jobs.empty())
            jobs.pop_back();
    }
    // GPU objects queued for deletion go while the pooled contexts they may belong to still exist.
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (zk::GfxObjectManager* objects = root->getGfxObjectManager())
            objects->cleanAll();
    std::lock_guard<std::mutex> hold(contextPoolLock);
    while (!contextPool.empty())
        contextPool.pop_back();
}

zk::File BatchConverter::temporaryFileFor(const zk::File& output, long pid)
{
    const std::filesystem::path path(output.getFullPath());
    const std::string name =
        "." + path.stem().string() + ".partial-" + std::to_string(pid) + path.extension().string();
    return zk::File((path.parent_path() / name).string());
}

std::shared_ptr<ConversionTracker> BatchConverter::convert(const zk::File& source, zk::optional<zk::FrameRate> frameRate,
                                                           std::shared_ptr<ConversionSettings> settings)
{
    if (!settings)
        settings = std::make_shared<ConversionSettings>();
    const std::string sourcePath = source.getFullPath();
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::VideoFormatManager* formats = root ? root->getVideoFormatManager() : nullptr;
    std::error_code ec;
    if (!source.existsAsFile())
        return abortedTracker(std::move(settings), {},
                              std::filesystem::exists(sourcePath, ec) ? sourcePath + " is not a file"
                                                                      : sourcePath + ": no such file");
    if (::access(sourcePath.c_str(), R_OK) != 0)
        return abortedTracker(std::move(settings), {}, sourcePath + ": " + std::strerror(errno));

    // The source is opened here only to learn its size, rate and alpha; the job opens it again
    // when it starts.
    zk::VideoFormatReader* reader = nullptr;
    if (formats)
    {
        // One decoder thread: the reader decodes nothing here, and goes at the next clean-up.
        zk::VideoFormatReader::ScopedProcessingThreads probeOnly(1);
        reader = formats->createReaderFor(source, false, zk::VideoFormatReader::Purpose::Processing, nullptr, false);
    }
    if (!reader)
    {
        std::unique_ptr<juce::AudioFormatReader> audioOnly(
            audioFormatManager->createReaderFor(juce::File(sourcePath)));
        return abortedTracker(std::move(settings), {},
                              audioOnly ? sourcePath + " has no video track (sound only)"
                                        : "no video reader opens " + sourcePath);
    }
    zk::FrameRate rate = reader->getFrameRateFraction();
    if (frameRate)
        rate = *frameRate;
    const int sourceWidth = int(reader->getOriginalWidth());
    const int sourceHeight = int(reader->getOriginalHeight());
    const bool sourceAlpha = reader->getHasAlpha();
    const int64_t sourceFrames = reader->getTotalFrames();
    // Gone at once, with its file: it decoded and uploaded nothing, so nothing of it waits for a
    // render tick, and a queue of many files holds none of their readers.
    delete reader;
    reader = nullptr;
    if (sourceFrames <= 0)
        return abortedTracker(std::move(settings), {}, sourcePath + " has no video frames");

    std::string note;
    if (sourceAlpha && !settings->format.hasAlpha && settings->getCodec())
    {
        const auto twin = alphaTwin(*settings->getCodec(), settings->format);
        if (twin && settings->name == ConversionSettings::defaultName)
        {
            settings->format = *twin;
            note = "the source's alpha is kept (" + settings->getCodec()->getName() + " " + twin->name + ")";
        }
        else
            note = "the source's alpha is dropped: " + settings->getCodec()->getName() + " " + settings->format.name +
                   " has none";
    }

    std::unique_ptr<zk::VideoCodecInfo> info =
        settings->getCodec() ? settings->getCodec()->createCodecInfo(settings->format) : nullptr;
    zk::VideoCodecSettings codec(sourceWidth, sourceHeight, rate, info.get());
    if (const auto& size = settings->overrideSize ? settings->overrideSize : settings->size)
    {
        codec.width = size->width;
        codec.height = size->height;
    }
    if (settings->frameRate)
        codec.frameRate = *settings->frameRate;
    if (settings->bitrate)
        codec.quality = *settings->bitrate;
    if (settings->keyFrameOffset)
        codec.keyFrameInterval = ConversionSettings::keyFrameOffsetToSpacing(*settings->keyFrameOffset);

    const zk::File folder = settings->getOutputDirectory(source);
    const std::string folderPath = folder.getFullPath();
    if (std::filesystem::exists(folderPath, ec) && !std::filesystem::is_directory(folderPath, ec))
        return abortedTracker(std::move(settings), {}, "the output folder " + folderPath + " is a file");
    std::filesystem::create_directories(folderPath, ec);
    if (ec)
        return abortedTracker(std::move(settings), {},
                              "the output folder " + folderPath + " cannot be made: " + ec.message());
    std::string fileName = settings->outputFileName;
    if (fileName.empty())
        fileName = std::filesystem::path(sourcePath).stem().string() +
                   (settings->getCodec() ? settings->getCodec()->getExtension() : std::string(".mov"));
    const zk::File output((std::filesystem::path(folderPath) / fileName).string());

    // Never over a file: the name was free when it was reserved, and must still be.
    if (std::filesystem::exists(std::filesystem::symlink_status(output.getFullPath(), ec)))
    {
        zk::logPrint(zk::ERROR, "BatchConverter: '%s' exists already and is not replaced.",
                     output.getFullPath().c_str());
        return abortedTracker(std::move(settings), output.getFullPath(),
                              output.getFullPath() + " exists already and is not replaced");
    }
    removeStaleTemporaries(std::filesystem::path(output.getFullPath()));
    zk::File temporary = temporaryFileFor(output, long(::getpid()));
    // Another job of this process writes that output already.
    if (std::filesystem::exists(std::filesystem::symlink_status(temporary.getFullPath(), ec)))
    {
        zk::logPrint(zk::ERROR, "BatchConverter: '%s' is being written by another conversion.",
                     output.getFullPath().c_str());
        return abortedTracker(std::move(settings), output.getFullPath(),
                              output.getFullPath() + " is being written by another conversion");
    }
    if (::access(folderPath.c_str(), W_OK | X_OK) != 0)
    {
        const std::string reason = std::strerror(errno);
        return abortedTracker(std::move(settings), output.getFullPath(),
                              "the output folder " + folderPath + " cannot be written: " + reason);
    }

    unsigned channels = 0;
    unsigned sampleRate = 0;
    if (settings->audioEnabled)
    {
        // Opened to learn its layout only, like the video.
        std::unique_ptr<juce::AudioFormatReader> audio(audioFormatManager->createReaderFor(juce::File(sourcePath)));
        if (audio)
        {
            channels = audio->numChannels;
            sampleRate = unsigned(settings->sampleRate ? *settings->sampleRate : audio->sampleRate);
        }
    }
    // Made here only to learn that it can be: a queued job holds no writer (its open file, muxer
    // and encoder). The temporary it made stays, emptied, as the name's reservation.
    if (!makeWriter(temporary, codec, channels, sampleRate))
    {
        std::filesystem::remove(temporary.getFullPath(), ec);
        return abortedTracker(std::move(settings), output.getFullPath(), noWriterFailure(*settings, output, codec));
    }
    std::filesystem::resize_file(temporary.getFullPath(), 0, ec);

    auto job = std::make_unique<Job>();
    job->tracker = std::make_shared<ConversionTracker>(settings, output.getFullPath());
    if (!note.empty())
        job->tracker->addNote(note);
    job->source = source;
    job->frameRate = frameRate;
    job->info = std::move(info);
    job->codec = codec;
    job->output = output;
    job->temporary = temporary;
    job->audioChannels = channels;
    job->sampleRate = sampleRate;
    job->reserved = true;
    auto tracker = job->tracker;
    std::lock_guard<std::recursive_mutex> hold(lock);
    jobs.push_back(std::move(job));
    return tracker;
}

void BatchConverter::giveBackRetired()
{
    // What the retired jobs let go of goes before the next jobs start. Their sources, with the
    // readers' decoders and frames, wait for the render tick to be freed, which comes after the
    // next jobs have made their own; the textures and buffers they gave back wait in the pools
    // for 50 s, which a queue of sources of one size grew job by job. Freed here, under a pooled
    // context not in use, they stay bounded by the jobs that run.
    std::shared_ptr<zk::Context> context;
    lendContext(context);
    if (context)
    {
        zk::Context* previous = zk::Context::getCurrentContext();
        {
            zk::ScopedContextSelector selector(context);
            if (selector.isContextUsable())
            {
                if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
                    if (zk::GfxObjectManager* objects = root->getGfxObjectManager())
                        objects->cleanAll();
                context->getTextureAllocator().releaseReusable();
                context->getBufferAllocator().releaseReusable();
            }
        }
        // The selector leaves none current: the thread gets back the context it had.
        if (previous && previous != context.get() && !previous->isActive() && previous->activate())
            previous->unlock(); // the thread held it already: its lock count stays as it was
        returnContext(context);
    }
    // The frames were freed on many worker threads, into as many of the allocator's arenas,
    // which keep the pages unless asked.
    ::malloc_trim(0);
}

bool BatchConverter::build(Job& job, unsigned decoderThreads)
{
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::VideoFormatManager* formats = root ? root->getVideoFormatManager() : nullptr;
    const std::string sourcePath = job.source.getFullPath();
    zk::VideoFormatReader* reader = nullptr;
    if (formats)
    {
        zk::VideoFormatReader::ScopedProcessingThreads share(decoderThreads);
        reader = formats->createReaderFor(job.source, false, zk::VideoFormatReader::Purpose::Processing, nullptr, false);
    }
    if (!reader)
    {
        job.dropUnstarted(sourcePath + " no longer opens");
        return false;
    }
    if (job.frameRate)
        reader->setFrameRate(*job.frameRate);
    std::unique_ptr<juce::AudioFormatReader> audio;
    if (job.audioChannels > 0)
    {
        audio.reset(audioFormatManager->createReaderFor(juce::File(sourcePath)));
        if (!audio || audio->numChannels != job.audioChannels)
        {
            zk::GfxObject::deleteUsingManager(reader);
            job.dropUnstarted("the sound of " + sourcePath + " no longer opens as it did");
            return false;
        }
    }
    // create takes the reader, whether or not it makes a source.
    std::shared_ptr<zk::VideoFormatReaderSource> videoSource(
        zk::VideoFormatReaderSource::create(reader, false),
        [](zk::VideoFormatReaderSource* s) { zk::GfxObject::deleteUsingManager(s); });
    if (!videoSource)
    {
        job.dropUnstarted("no video source plays " + sourcePath);
        return false;
    }
    openSources.fetch_add(1);
    // Counted until the job lets go of it, when update hands it on to be freed.
    std::shared_ptr<zk::VideoFormatReaderSource> counted(videoSource.get(),
                                                         [videoSource, this](zk::VideoFormatReaderSource*) mutable {
                                                             videoSource.reset();
                                                             openSources.fetch_sub(1);
                                                         });
    std::unique_ptr<zk::VideoFormatWriter> writer = makeWriter(job.temporary, job.codec, job.audioChannels, job.sampleRate);
    if (!writer)
    {
        const auto settings = job.tracker->getSettings();
        job.dropUnstarted(settings ? noWriterFailure(*settings, job.output, job.codec)
                                   : "no writer for " + job.output.getFullPath());
        return false;
    }
    // The writer has the temporary now; the converter deletes or renames it.
    job.reserved = false;
    auto converter = std::make_unique<FileConverter>(job.tracker, std::move(audio), std::move(counted), std::move(writer));
    converter->setFinalFile(job.output);
    converter->setCodecInfo(std::move(job.info));
    // The frames in flight of one converter alone are the whole batch's, shared by the jobs
    // that may run at once: each job's own, they set the peak when the compressions fell behind
    // (a busy machine), three times over, and a long queue met such a time where three files
    // did not.
    converter->setFramesInFlightBytes(Converter::defaultFramesInFlightBytes / std::max<uint32_t>(maxConcurrent, 1));
    converter->setContextFunctions([this](std::shared_ptr<zk::Context>& c) { lendContext(c); },
                                   [this](std::shared_ptr<zk::Context>& c) { returnContext(c); });
    job.converter = std::move(converter);
    return true;
}

void BatchConverter::addConverter(std::unique_ptr<Converter> converter)
{
    if (!converter)
        return;
    converter->setContextFunctions([this](std::shared_ptr<zk::Context>& c) { lendContext(c); },
                                   [this](std::shared_ptr<zk::Context>& c) { returnContext(c); });
    auto job = std::make_unique<Job>();
    job->tracker = converter->getTracker();
    job->converter = std::move(converter);
    std::lock_guard<std::recursive_mutex> hold(lock);
    jobs.push_back(std::move(job));
}

void BatchConverter::update()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    uint32_t running = 0;
    size_t waiting = 0;
    bool retired = false;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        Job& job = **it;
        if (job.converting())
        {
            ++running;
            ++it;
        }
        else if (job.pending())
        {
            ++waiting;
            ++it;
        }
        else
        {
            if (job.converter)
                callListeners(&BatchConversionListener::conversionEnded, *job.converter, zk::CallType::forced);
            it = jobs.erase(it);
            retired = true;
        }
    }
    if (retired)
        giveBackRetired();
    for (auto& job : jobs)
    {
        if (running >= maxConcurrent)
            break;
        if (!job->pending())
            continue;
        if (!job->converter && job->cancelled)
        {
            job->dropUnstarted("cancelled");
            --waiting;
            continue;
        }
        if (!job->converter)
        {
            // The decoders of the jobs that will run together share the cores.
            const size_t together = std::min<size_t>(maxConcurrent, running + waiting);
            if (!build(*job, decoderShare(together)))
            {
                --waiting;
                continue;
            }
        }
        job->converter->start();
        --waiting;
        if (job->converter->isConverting())
            ++running;
    }
}

void BatchConverter::cancel(ConversionTracker* tracker)
{
    if (!tracker)
        return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (auto& job : jobs)
        if (job->tracker.get() == tracker)
        {
            if (job->converter)
            {
                if (job->converter->isPending() || job->converter->isConverting())
                    job->tracker->setFailure("cancelled");
                job->converter->cancel();
            }
            else
                job->cancelled = true;
            return;
        }
}

void BatchConverter::lendContext(std::shared_ptr<zk::Context>& context)
{
    std::lock_guard<std::mutex> hold(contextPoolLock);
    for (auto& [inUse, pooled] : contextPool)
        if (!inUse)
        {
            inUse = true;
            context = pooled;
            return;
        }
}

void BatchConverter::returnContext(std::shared_ptr<zk::Context>& context)
{
    std::lock_guard<std::mutex> hold(contextPoolLock);
    for (auto& [inUse, pooled] : contextPool)
        if (pooled == context)
            inUse = false;
    context.reset();
}

size_t BatchConverter::getNumConversions() const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return jobs.size();
}

size_t BatchConverter::getNumPooledContexts() const
{
    std::lock_guard<std::mutex> hold(contextPoolLock);
    return contextPool.size();
}

zk::optional<zk::File> BatchConverter::getOutputFile(const ConversionTracker* tracker) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto& job : jobs)
        if (job->tracker.get() == tracker)
            return zk::File(job->tracker->getOutputPath());
    return std::nullopt;
}

} // namespace qn
