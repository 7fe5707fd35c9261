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

} // namespace

struct BatchConverter::Job
{
    std::shared_ptr<ConversionTracker> tracker;
    // Made when the job starts (or given whole to addConverter).
    std::unique_ptr<Converter> converter;
    // Until then, what it is made of.
    zk::File source;
    zk::optional<zk::FrameRate> frameRate;
    std::unique_ptr<zk::VideoFormatWriter> writer;
    std::unique_ptr<zk::VideoCodecInfo> info;
    zk::File output;
    zk::File temporary;
    unsigned audioChannels = 0;
    // Cancelled before it started: it ends when its turn comes, as a started job would.
    bool cancelled = false;

    // The writer of a job that never started would finish its temporary as a file.
    ~Job()
    {
        if (writer)
        {
            writer.reset();
            std::error_code ec;
            std::filesystem::remove(temporary.getFullPath(), ec);
        }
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
    // A job that never started lets go of its writer and its temporary.
    void dropUnstarted(const std::string& failure)
    {
        writer.reset();
        std::error_code ec;
        if (!temporary.getFullPath().empty())
            std::filesystem::remove(temporary.getFullPath(), ec);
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
    zk::GfxObject::deleteUsingManager(reader);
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
    std::unique_ptr<zk::VideoFormatWriter> writer(
        channels > 0 ? formats->createWriterFor(temporary, codec, channels, 4, sampleRate)
                     : formats->createWriterFor(temporary, codec, 0, 0, 0));
    if (!writer)
    {
        std::filesystem::remove(temporary.getFullPath(), ec);
        return abortedTracker(std::move(settings), output.getFullPath(),
                              "no writer for " + output.getFullPath() + " (" +
                                  (settings->getCodec() ? settings->getCodec()->getName() : std::string("no codec")) +
                                  " at " + std::to_string(codec.width) + "x" + std::to_string(codec.height) + ")");
    }

    auto job = std::make_unique<Job>();
    job->tracker = std::make_shared<ConversionTracker>(settings, output.getFullPath());
    if (!note.empty())
        job->tracker->addNote(note);
    job->source = source;
    job->frameRate = frameRate;
    job->writer = std::move(writer);
    job->info = std::move(info);
    job->output = output;
    job->temporary = temporary;
    job->audioChannels = channels;
    auto tracker = job->tracker;
    std::lock_guard<std::recursive_mutex> hold(lock);
    jobs.push_back(std::move(job));
    return tracker;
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
    auto converter = std::make_unique<FileConverter>(job.tracker, std::move(audio), videoSource, std::move(job.writer));
    converter->setFinalFile(job.output);
    converter->setCodecInfo(std::move(job.info));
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
    // A job's frames were freed on many worker threads, into as many of the allocator's arenas,
    // which keep the pages: without handing them back, a queue of fifty files grew by some 50 MB
    // a job.
    if (retired)
        ::malloc_trim(0);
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
