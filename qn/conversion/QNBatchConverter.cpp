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

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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
                                                  const std::string& path)
{
    auto tracker = std::make_shared<ConversionTracker>(std::move(settings), path);
    tracker->setState(ConversionTracker::Aborted);
    tracker->setProgress(1.0);
    return tracker;
}

bool processIsGone(long pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Temporaries of this output left by processes that are gone.
void removeStaleTemporaries(const std::filesystem::path& output)
{
    const std::string stem = output.stem().string();
    const std::string extension = output.extension().string();
    const std::string prefix = "." + stem + ".partial-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        if (processIsGone(std::atol(digits.c_str())))
            std::filesystem::remove(entry.path(), ec);
    }
}

} // namespace

BatchConverter::BatchConverter(const std::string& converterName, std::shared_ptr<juce::AudioFormatManager> audioFormats)
    : audioFormatManager(std::move(audioFormats)), name(converterName)
{
    if (!audioFormatManager)
    {
        audioFormatManager = std::make_shared<juce::AudioFormatManager>();
        audioFormatManager->registerBasicFormats();
    }
    zk::Context* primary = nullptr;
    if (zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating())
        if (root->getContextManager())
            primary = root->getContextManager()->getPrimaryContext().get();
    // Without a primary context (no graphics) the pool stays empty and every job aborts at start.
    if (primary)
        for (uint32_t i = 0; i < maxConcurrent; ++i)
            if (auto context = zk::Context::createOffscreenContext(nextContextId(), primary))
                contextPool.emplace_back(false, std::shared_ptr<zk::Context>(std::move(context)));
}

BatchConverter::~BatchConverter()
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        while (!converters.empty())
            converters.pop_back();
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
    zk::Zenkit* root = zk::Zenkit::getInstanceWithoutCreating();
    zk::VideoFormatManager* formats = root ? root->getVideoFormatManager() : nullptr;
    std::unique_ptr<zk::VideoCodecInfo> info =
        settings->getCodec() ? settings->getCodec()->createCodecInfo(settings->format) : nullptr;
    zk::VideoFormatReader* reader =
        formats && source.existsAsFile()
            ? formats->createReaderFor(source, false, zk::VideoFormatReader::Purpose::Processing, nullptr, false)
            : nullptr;
    if (!reader)
        return abortedTracker(std::move(settings), {});
    // Until the source takes the reader, a job refused goes with it.
    const auto refuse = [&](const std::string& path) {
        zk::GfxObject::deleteUsingManager(reader);
        return abortedTracker(std::move(settings), path);
    };

    zk::FrameRate rate = reader->getFrameRateFraction();
    if (frameRate)
    {
        reader->setFrameRate(*frameRate);
        rate = *frameRate;
    }
    zk::VideoCodecSettings codec(int(reader->getOriginalWidth()), int(reader->getOriginalHeight()), rate, info.get());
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
    std::error_code ec;
    if (std::filesystem::exists(folder.getFullPath(), ec) && !std::filesystem::is_directory(folder.getFullPath(), ec))
        return refuse({});
    std::filesystem::create_directories(folder.getFullPath(), ec);
    std::string fileName = settings->outputFileName;
    if (fileName.empty())
        fileName = std::filesystem::path(source.getFullPath()).stem().string() +
                   (settings->getCodec() ? settings->getCodec()->getExtension() : std::string(".mov"));
    const zk::File output((std::filesystem::path(folder.getFullPath()) / fileName).string());

    // Never over a file: the name was free when it was reserved, and must still be.
    if (std::filesystem::exists(std::filesystem::symlink_status(output.getFullPath(), ec)))
    {
        zk::logPrint(zk::ERROR, "BatchConverter: '%s' exists already and is not replaced.",
                     output.getFullPath().c_str());
        return refuse(output.getFullPath());
    }
    removeStaleTemporaries(std::filesystem::path(output.getFullPath()));
    zk::File temporary = temporaryFileFor(output, long(::getpid()));
    // Another job of this process writes that output already.
    if (std::filesystem::exists(std::filesystem::symlink_status(temporary.getFullPath(), ec)))
    {
        zk::logPrint(zk::ERROR, "BatchConverter: '%s' is being written by another conversion.",
                     output.getFullPath().c_str());
        return refuse(output.getFullPath());
    }

    std::unique_ptr<juce::AudioFormatReader> audio;
    std::unique_ptr<zk::VideoFormatWriter> writer;
    if (settings->audioEnabled)
    {
        audio.reset(audioFormatManager->createReaderFor(juce::File(source.getFullPath())));
        const unsigned channels = audio ? audio->numChannels : 0;
        const double sampleRate = settings->sampleRate ? *settings->sampleRate : audio ? audio->sampleRate : 0.0;
        if (!audio)
            writer.reset(formats->createWriterFor(temporary, codec, 0, 0, 0));
        else
            writer.reset(formats->createWriterFor(temporary, codec, channels, 4, unsigned(sampleRate)));
    }
    else
        writer.reset(formats->createWriterFor(temporary, codec, 0, 0, 0));
    if (!writer)
        return refuse(output.getFullPath());

    // create takes the reader, whether or not it makes a source.
    std::shared_ptr<zk::VideoFormatReaderSource> videoSource(
        zk::VideoFormatReaderSource::create(reader, false),
        [](zk::VideoFormatReaderSource* s) { zk::GfxObject::deleteUsingManager(s); });
    if (!videoSource)
    {
        writer.reset();
        std::filesystem::remove(temporary.getFullPath(), ec);
        return abortedTracker(std::move(settings), output.getFullPath());
    }
    auto tracker = std::make_shared<ConversionTracker>(settings, output.getFullPath());
    auto converter = std::make_unique<FileConverter>(tracker, std::move(audio), videoSource, std::move(writer));
    converter->setFinalFile(output);
    converter->setCodecInfo(std::move(info));
    addConverter(std::move(converter));
    return tracker;
}

void BatchConverter::addConverter(std::unique_ptr<Converter> converter)
{
    if (!converter)
        return;
    converter->setContextFunctions([this](std::shared_ptr<zk::Context>& c) { lendContext(c); },
                                   [this](std::shared_ptr<zk::Context>& c) { returnContext(c); });
    std::lock_guard<std::recursive_mutex> hold(lock);
    converters.push_back(std::move(converter));
}

void BatchConverter::update()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    uint32_t running = 0;
    for (auto it = converters.begin(); it != converters.end();)
    {
        Converter& converter = **it;
        if (converter.isPending())
            ++it;
        else if (converter.isConverting())
        {
            ++running;
            ++it;
        }
        else
        {
            callListeners(&BatchConversionListener::conversionEnded, converter, zk::CallType::forced);
            it = converters.erase(it);
        }
    }
    for (auto& converter : converters)
    {
        if (running >= maxConcurrent)
            break;
        if (!converter->isPending())
            continue;
        converter->start();
        ++running;
    }
}

void BatchConverter::cancel(ConversionTracker* tracker)
{
    if (!tracker)
        return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (auto& converter : converters)
        if (converter->getTracker().get() == tracker)
        {
            converter->cancel();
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
    return converters.size();
}

size_t BatchConverter::getNumPooledContexts() const
{
    std::lock_guard<std::mutex> hold(contextPoolLock);
    return contextPool.size();
}

zk::optional<zk::File> BatchConverter::getOutputFile(const ConversionTracker* tracker) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const auto& converter : converters)
        if (converter->getTracker().get() == tracker)
            return zk::File(converter->getTracker()->getOutputPath());
    return std::nullopt;
}

} // namespace qn
