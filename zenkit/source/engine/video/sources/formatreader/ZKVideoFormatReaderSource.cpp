/*
 * Plays a video file through a format reader, which is either handed over ready or made by a
 * loading task from saved XML state. The reader, its saved state and the load flags sit in one
 * section with a read-write lock: loading, swapping and releasing take the write side, playback
 * and queries the read side. Calls that need the outcome of a load wait for the task first and
 * lock afterwards, since the task needs the write lock to finish. For rendering, init prepares the
 * reader, the positions pick the frame to read and render returns its texture.
 */
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"

#include "ZKVideoSourceManager.h"
#include "core/ZKLogger.h"
#include "core/threads/ZKScopedLock.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParameter.h"
#include "params/xml/ZKXmlTools.h"
#include "video/formats/ZKSelfTimedVideoFormatReader.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "video/formats/ZKVideoFormatManager.h"
#include "video/sources/ZKVideoSourceDataDriver.h"

namespace zk {

const std::string VideoFormatReaderSource::sourceType = "VideoFormatReaderSource";

namespace {

VideoFormatManager* formatManager()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getVideoFormatManager() : nullptr;
}

} // namespace

// ReaderSection

VideoFormatReaderSource::ReaderSection::ReaderSection() : ReadWriteCriticalSection(false, "ReaderSection") {}

VideoFormatReaderSource::ReaderSection::ReaderSection(VideoFormatReader* newReader)
    : ReadWriteCriticalSection(false, "ReaderSection")
{
    completeRead(newReader);
}

VideoFormatReaderSource::ReaderSection::~ReaderSection()
{
    // savedNode points into the pool, so it is cleared before the pool is.
    GfxObject::deleteUsingManager(reader);
    reader = nullptr;
    savedNode = nullptr;
    pool.clear();
}

// Takes ownership of the new reader and deletes the one before; handing in the current reader
// again deletes nothing. Callers hold the write lock, except in construction, where nobody else
// knows the section yet. The completed flag is set last, after reader and result are in place, and
// it stays set: a later swap does not bring the loading state back.
void VideoFormatReaderSource::ReaderSection::completeRead(VideoFormatReader* newReader)
{
    readResult = newReader != nullptr;
    VideoFormatReader* previous = reader;
    reader = newReader;
    if (previous && previous != newReader)
        GfxObject::deleteUsingManager(previous);
    readCompleted.store(true);
}

// Construction

VideoFormatReaderSource::VideoFormatReaderSource(VideoSourceDataDriver& dataDriver, VideoFormatReader* reader)
    : PositionableVideoSource(sourceType), driver(dataDriver), section(reader)
{
    readerChanged();
}

VideoFormatReaderSource::VideoFormatReaderSource(VideoSourceDataDriver& dataDriver, const XmlNode* element,
                                                 const XmlNode* child)
    : PositionableVideoSource(sourceType), driver(dataDriver)
{
    // No reader yet: only the base state (size, chain) applies.
    readState(element, false);

    TaskThreadMode mode = TTM_MESSAGE;
    // A missing attribute counts as TTM_IMMEDIATE, any other text as whatever StringToTTM gives; a
    // value not below kNumTaskQueues is replaced by TTM_MESSAGE with a warning.
    const auto modeName = readFirstAttribute(child, "LoadingThread");
    const TaskThreadMode parsed = modeName ? StringToTTM(*modeName) : TTM_IMMEDIATE;
    if (parsed < kNumTaskQueues)
        mode = parsed;
    else
        logPrint(WARNING, "%s: Could not read/recognise loading thread mode, defaulting to TTM_MESSAGE.",
                 "VideoFormatReaderSource");

    // The task may run after the caller has freed its document, so the node is copied into the
    // section's own pool before the start. The copy also supplies the file name and the state to
    // save if no reader can be made.
    section.savedNode = child ? cloneNodeWithoutSharingResources(section.pool, child) : nullptr;
    section.loadTask.start(mode, 0, [this] { executeTask(); }, true);
}

VideoFormatReaderSource::~VideoFormatReaderSource()
{
    section.loadTask.stop(false);
    // A source dropped without release must not stay registered under a dangling address.
    driver.removeSource(this);
}

VideoFormatReaderSource* VideoFormatReaderSource::createFromXML(VideoSourceDataDriver& driver, const XmlNode* element)
{
    const XmlNode* child = element ? element->first_node(sourceType.c_str()) : nullptr;
    if (!child)
    {
        logPrint(ERROR, "%s: VideoFormatReaderSource node could not be found, cannot create reader source.\n",
                 "createFromXML");
        return nullptr;
    }
    return new VideoFormatReaderSource(driver, element, child);
}

// Passes the reader through the extension, where the source gets its info. The extension's lock is
// held from setting the pending reader until it is cleared, so that two callers cannot mix up
// their readers. The reader is owned from the call on: if there is no extension or no source comes
// back, it is deleted here.
VideoFormatReaderSource* VideoFormatReaderSource::create(VideoFormatReader* reader, bool registerWithDriver)
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    VideoSourceManager* manager = root ? root->getVideoSourceManager() : nullptr;
    auto* extension = manager ? dynamic_cast<VideoFormatReaderSourceExtension*>(
                                    manager->getSourceExtensionByUniqueId(sourceType))
                              : nullptr;
    if (!extension)
    {
        GfxObject::deleteUsingManager(reader);
        return nullptr;
    }
    ScopedLockT<CriticalSection> hold(extension->getLock());
    extension->setPendingReader(reader);
    auto* source = dynamic_cast<VideoFormatReaderSource*>(extension->createSource(std::weak_ptr<XmlState>()));
    if (source)
        source->registerWithDriver = registerWithDriver;
    else
        GfxObject::deleteUsingManager(reader);
    extension->setPendingReader(nullptr);
    return source;
}

// Loading

void VideoFormatReaderSource::completeLoad()
{
    // The loading task itself (and listeners it calls) must not wait for its own end.
    if (loadingThread.load() == currentThreadID())
        return;
    section.loadTask.stop(true);
}

void VideoFormatReaderSource::progress(float value)
{
    callListeners(&VideoSourceListener::sourceLoadProgress, *this, value, CallType::standard);
}

// A file that exists but gave no reader is Unreadable; a missing file or an unknown path is
// FileNotFound.
VideoSourceListener::Reason VideoFormatReaderSource::failureReason()
{
    const std::string path = getReaderFile();
    return !path.empty() && File(path).exists() ? VideoSourceListener::Unreadable : VideoSourceListener::FileNotFound;
}

void VideoFormatReaderSource::executeTask()
{
    loadingThread.store(currentThreadID());
    progress(0.2f);
    const XmlNode* saved = section.savedNode;
    const auto fileName = readFirstAttribute(saved, "fileName");
    if (!fileName)
    {
        {
            ScopedWriteLock write(section);
            section.completeRead(nullptr);
            callListeners(&VideoSourceListener::sourceLoadFailed, *this, VideoSourceListener::NoFileName,
                          CallType::standard);
        }
        loadingThread.store(0);
        return;
    }

    progress(0.3f);
    const File file(*fileName);
    const auto isSequence = readFirstAttribute<bool>(saved, "isSequence");
    VideoFormatReader* reader = nullptr;
    if (VideoFormatManager* formats = formatManager())
    {
        // A sequence is saved by the path of a file in it, while the manager takes the folder:
        // /clips/a/001.png opens /clips/a.
        if (isSequence && *isSequence)
            reader = formats->createReaderForImageSequence(File(file.getParentDirectory()));
        else
            reader = formats->createReaderFor(file, false, VideoFormatReader::Purpose::Playback, nullptr,
                                              sampleAccurate);
    }

    progress(0.6f);
    if (reader)
    {
        if (auto settings = reader->getSettings())
            XmlCapable::findAndRead(saved, *settings);
        progress(0.7f);
        if (auto params = reader->getParams())
            XmlCapable::findAndRead(saved, *params);
        progress(0.8f);
        // Both sides have to be present and positive; a saved width of 0 leaves the reader at its
        // own size.
        int32_t w = 0, h = 0;
        if (reader->isResizable() && readAttribute(saved->first_attribute("width"), &w) &&
            readAttribute(saved->first_attribute("height"), &h) && w > 0 && h > 0)
            reader->setFrameSize(uint32_t(w), uint32_t(h));
    }

    progress(0.9f);
    {
        // One write lock spans the hand-over and the announcement, so a listener registering under
        // the read lock comes either before both or after both. readerChanged and failureReason
        // take the read lock inside it, so the section has to let the writing thread read.
        ScopedWriteLock write(section);
        section.completeRead(reader);
        if (reader)
        {
            readerChanged();
            callListeners(&VideoSourceListener::sourceAvailable, *this, CallType::standard);
        }
        else
        {
            callListeners(&VideoSourceListener::sourceLoadFailed, *this, failureReason(), CallType::standard);
        }
        progress(1.0f);
    }
    loadingThread.store(0);
}

// Copies the reader's size, rate and resizability to the source, with the default size if either
// side is 0: 1920 x 0 becomes DEFAULT_WIDTH x DEFAULT_HEIGHT. The read lock taken here ends before
// the listeners are called, though executeTask still holds its write lock then. Without a reader
// no listener is told.
void VideoFormatReaderSource::readerChanged()
{
    {
        ScopedReadLock read(section);
        VideoFormatReader* reader = section.reader;
        if (!reader)
            return;
        const int w = int(reader->getOriginalWidth());
        const int h = int(reader->getOriginalHeight());
        if (w != 0 && h != 0)
            setSize(w, h);
        else
            setSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        setFrameRate(reader->getFrameRate());
        setResizable(reader->isResizable());
    }
    callListeners(&VideoSourceListener::sourceReaderChanged, *this, CallType::standard);
}

// Reader access

VideoFormatReader* VideoFormatReaderSource::getVideoFormatReader()
{
    // Waiting has to come before the lock: with the read lock held here, the task could not take
    // the write lock and would never end.
    completeLoad();
    ScopedReadLock read(section);
    return section.reader;
}

bool VideoFormatReaderSource::enforceReaderAvailability()
{
    completeLoad();
    ScopedReadLock read(section);
    return section.reader != nullptr;
}

// Does not wait for the load: until a reader exists, and after a failed load, the name comes from
// the saved node. failureReason relies on that, as it is called when there is no reader. An empty
// result means that neither gave a name.
std::string VideoFormatReaderSource::getReaderFile()
{
    ScopedReadLock read(section);
    if (section.reader)
        return section.reader->getFile().getFullPath();
    if (auto fileName = readFirstAttribute(section.savedNode, "fileName"))
        return *fileName;
    logPrint(WARNING, "%s: 'fileName' attribute could not be read, cannot know filename.", "getReaderFile");
    return {};
}

double VideoFormatReaderSource::getDuration() const
{
    ScopedReadLock read(section);
    return section.reader ? section.reader->getDuration() : 0.0;
}

double VideoFormatReaderSource::getLengthPerFrame()
{
    ScopedReadLock read(section);
    return section.reader ? section.reader->getMsecPerFrame() : 0.0;
}

double VideoFormatReaderSource::getReaderWidth()
{
    ScopedReadLock read(section);
    return section.reader ? double(section.reader->getOriginalWidth()) : 0.0;
}

double VideoFormatReaderSource::getReaderHeight()
{
    ScopedReadLock read(section);
    return section.reader ? double(section.reader->getOriginalHeight()) : 0.0;
}

bool VideoFormatReaderSource::hasAlpha()
{
    ScopedReadLock read(section);
    return section.reader && section.reader->getHasAlpha();
}

std::shared_ptr<ParamContainer> VideoFormatReaderSource::getSettings()
{
    ScopedReadLock read(section);
    return section.reader ? section.reader->getSettings() : nullptr;
}

std::shared_ptr<ParamContainer> VideoFormatReaderSource::getAdditionalParams()
{
    ScopedReadLock read(section);
    return section.reader ? section.reader->getParams() : nullptr;
}

bool VideoFormatReaderSource::hasCustomThumbnail()
{
    completeLoad();
    ScopedReadLock read(section);
    return section.reader && section.reader->hasCustomThumbnail();
}

std::shared_ptr<Pixels> VideoFormatReaderSource::getCustomThumbnail()
{
    completeLoad();
    ScopedReadLock read(section);
    return section.reader ? section.reader->getCustomThumbnail() : nullptr;
}

std::shared_ptr<Pixels> VideoFormatReaderSource::getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight)
{
    completeLoad();
    ScopedReadLock read(section);
    return section.reader ? section.reader->getCustomThumbnailWithin(maxWidth, maxHeight) : nullptr;
}

PreallocationConfig VideoFormatReaderSource::getPreallocationConfig()
{
    completeLoad();
    ScopedReadLock read(section);
    return section.reader ? section.reader->getPreallocationConfig() : PreallocationConfig();
}

std::string VideoFormatReaderSource::getDescription()
{
    ScopedReadLock read(section);
    return section.reader ? section.reader->getFile().getFileName() : std::string("File Source");
}

bool VideoFormatReaderSource::canRunAutonomously()
{
    ScopedReadLock read(section);
    return section.reader && section.reader->getCanRunAutonomously();
}

// A reader of exactly one frame counts as autonomous even when its parameter is missing or off.
bool VideoFormatReaderSource::runsAutonomously()
{
    ScopedReadLock read(section);
    VideoFormatReader* reader = section.reader;
    if (!reader)
        return false;
    const auto& param = reader->getRunsAutonomouslyParam();
    return (param && param->getValue()) || reader->getTotalFrames() == 1;
}

// The request is lost while no reader exists; nothing keeps it for the end of loading. The same
// goes for speed and direction below.
void VideoFormatReaderSource::setRunsAutonomously(bool autonomous)
{
    ScopedReadLock read(section);
    if (section.reader && section.reader->getRunsAutonomouslyParam())
        section.reader->getRunsAutonomouslyParam()->setValue(autonomous, ValueChangeInfo());
}

void VideoFormatReaderSource::setPlaybackSpeed(double speed)
{
    ScopedReadLock read(section);
    if (section.reader)
        section.reader->setPlaybackSpeed(float(speed));
}

void VideoFormatReaderSource::setPlaybackDirection(ParamPlayDirection direction)
{
    ScopedReadLock read(section);
    if (section.reader)
        section.reader->setPlaybackDirection(direction);
}

void VideoFormatReaderSource::resized(int newWidth, int newHeight)
{
    ScopedReadLock read(section);
    // A negative side is refused before the cast, which would turn -1 into 4294967295.
    if (section.reader && newWidth >= 0 && newHeight >= 0)
        section.reader->setFrameSize(uint32_t(newWidth), uint32_t(newHeight));
}

bool VideoFormatReaderSource::listenIfLoading(VideoSourceListener& listener)
{
    // Under the lock the load's outcome cannot be announced in between: a listener added here
    // hears it.
    ScopedReadLock read(section);
    // False means there is nothing to wait for: the reader is there, or the load has ended without
    // one. The listener is not added then.
    if (section.reader || section.readCompleted.load())
        return false;
    addListener(listener, false);
    return true;
}

bool VideoFormatReaderSource::listenForAvailability(VideoSourceListener& listener, bool async)
{
    bool hasReader;
    {
        // Either the load is still to announce its outcome (the listener hears it then), or it
        // has announced it and the outcome is replayed: never both, never neither.
        ScopedReadLock read(section);
        addListener(listener, async);
        if (!section.readCompleted.load())
            return true;
        hasReader = section.reader != nullptr;
    }
    // Replayed after the lock is released, in the order the load itself uses: reader changed,
    // available, then full progress.
    if (hasReader)
    {
        callListeners(&VideoSourceListener::sourceReaderChanged, *this, CallType::forced);
        callListeners(&VideoSourceListener::sourceAvailable, *this, CallType::forced);
    }
    else
    {
        callListeners(&VideoSourceListener::sourceLoadFailed, *this, failureReason(), CallType::forced);
    }
    callListeners(&VideoSourceListener::sourceLoadProgress, *this, 1.0f, CallType::forced);
    return false;
}

// Rendering

bool VideoFormatReaderSource::init(Renderer& renderer)
{
    completeLoad();
    ScopedReadLock read(section);
    VideoFormatReader* reader = section.reader;
    if (!reader)
        return false;
    if (!reader->isResizable())
        storeSize(int(reader->getOriginalWidth()), int(reader->getOriginalHeight()));
    if (!section.initialised)
    {
        // The flag is set before updateVideo runs below; updateVideo calls init while the flag is
        // off, so the other order would recurse without end.
        section.initialised = reader->init(getWidth(), getHeight());
        if (!section.initialised)
            return false;
    }
    VideoSource::init(renderer);
    // A reader that is not buffering gets its first frame at once, and the source joins the driver
    // unless the reader keeps its own time or registration was turned off.
    if (!reader->isBuffering())
    {
        updateVideo(Positions::fromPhase(0.0));
        if (registerWithDriver && !dynamic_cast<SelfTimedVideoFormatReader*>(reader))
            driver.addSource(this);
    }
    return true;
}

bool VideoFormatReaderSource::update(const TimeInfo& info, const Positions& positions)
{
    const bool changed = PositionableVideoSource::update(info, positions);
    updateVideo(positions);
    return changed;
}

// Reads the frame for the positions, initialising first if needed, which takes a current context
// with a renderer; without one the call ends and a later one tries again. init may itself read the
// frame at phase 0, so the first call can read twice.
void VideoFormatReaderSource::updateVideo(const Positions& positions)
{
    ScopedReadLock read(section);
    VideoFormatReader* reader = section.reader;
    if (!reader)
        return;
    if (!section.initialised)
    {
        Context* context = Context::getCurrentContext();
        Renderer* renderer = context ? context->getRenderer() : nullptr;
        if (!renderer || !init(*renderer))
            return;
    }
    lastReadResult.store(reader->readFrame(positions));
}

TextureRef VideoFormatReaderSource::render(Renderer& renderer)
{
    // end is called only after a successful begin, and also when there is no reader, so that the
    // pair stays balanced.
    if (!begin(renderer))
        return {};
    TextureRef texture;
    {
        ScopedReadLock read(section);
        if (section.reader)
            texture = section.reader->onRender(renderer);
    }
    end(renderer);
    return texture;
}

// Leaves the driver first, then releases the reader under the write lock, which waits for a
// readFrame or onRender in progress. The reader object itself stays, and the cleared flag makes
// the next init set it up again.
void VideoFormatReaderSource::release()
{
    driver.removeSource(this);
    VideoSource::release();
    ScopedWriteLock write(section);
    if (section.reader)
        section.reader->release();
    section.initialised = false;
}

// Reader swaps

void VideoFormatReaderSource::ensureSampleAccurateReader()
{
    swapReader(true);
}

void VideoFormatReaderSource::ensureNonSampleAccurateReader()
{
    swapReader(false);
}

// Opens the same file again with the wanted accuracy and exchanges the readers. It copies the path
// under the read lock, makes the new reader with no lock held, so that playback can go on
// meanwhile, and swaps under the write lock. If there is no reader, no path or no new reader, the
// section stays as it was.
void VideoFormatReaderSource::swapReader(bool sampleAccurateReader)
{
    File file;
    {
        ScopedReadLock read(section);
        if (!section.reader)
            return;
        file = section.reader->getFile();
    }
    if (file.getFullPath().empty())
        return;
    VideoFormatManager* formats = formatManager();
    VideoFormatReader* fresh = formats ? formats->createReaderFor(file, false, VideoFormatReader::Purpose::Playback,
                                                                  nullptr, sampleAccurateReader)
                                       : nullptr;
    if (!fresh)
        return;
    ScopedWriteLock write(section);
    section.initialised = false;
    VideoFormatReader* old = section.reader;
    if (old && old->getSettings() && fresh->getSettings())
    {
        XmlPool pool;
        // findAndRead looks for the settings inside a parent node, so the old state is wrapped in
        // one shaped like the saved child. This has to precede completeRead, which deletes the old
        // reader.
        XmlNode* holder = createNode(pool, sourceType.c_str());
        if (XmlNode* state = old->getSettings()->writeState(pool, true))
            holder->append_node(state);
        XmlCapable::findAndRead(holder, *fresh->getSettings());
    }
    section.completeRead(fresh);
}

// State

XmlNode* VideoFormatReaderSource::writeStateDerived(XmlPool& pool, bool force)
{
    XmlNode* element = VideoSource::writeStateDerived(pool, force);
    completeLoad();
    ScopedReadLock read(section);
    VideoFormatReader* reader = section.reader;
    if (reader)
    {
        XmlNode* child = createNode(pool, sourceType.c_str());
        child->append_attribute(createAttribute(pool, "fileName", reader->getFile().getFullPath()));
        const int64_t frames = reader->getTotalFrames();
        // Only more than one frame makes a sequence: a single image from a reader able to handle
        // several files is saved as a plain file and loads as one.
        if (reader->canHandleMultipleFiles() && frames > 1)
        {
            child->append_attribute(createAttribute(pool, "isSequence", true));
            child->append_attribute(createAttribute(pool, "frameCount", frames));
        }
        const uint32_t mode = uint32_t(reader->getLoadingThread());
        if (mode < kNumTaskQueues)
            child->append_attribute(createAttribute(pool, "LoadingThread", std::string(TTMToString[mode])));
        if (auto settings = reader->getSettings())
            if (XmlNode* state = settings->writeState(pool, force))
                child->append_node(state);
        if (auto params = reader->getParams())
            if (XmlNode* state = params->writeState(pool, force))
                child->append_node(state);
        const uint32_t w = reader->getOriginalWidth(), h = reader->getOriginalHeight();
        if (reader->isResizable() && (w != 0 || h != 0))
        {
            child->append_attribute(createAttribute(pool, "width", w));
            child->append_attribute(createAttribute(pool, "height", h));
        }
        element->append_node(child);
    }
    else if (section.savedNode)
    {
        // The file is missing: keep its state as it was saved.
        element->append_node(cloneNodeWithoutSharingResources(pool, section.savedNode));
    }
    return element;
}

void VideoFormatReaderSource::readStateDerived(const XmlNode* node)
{
    PositionableVideoSource::readStateDerived(node);
    const XmlNode* child = node->first_node(sourceType.c_str());
    if (!child)
        return;
    // Only an existing reader takes the state. While the XML constructor runs there is none, so
    // this part is skipped and executeTask applies the saved copy later.
    ScopedReadLock read(section);
    VideoFormatReader* reader = section.reader;
    if (!reader)
        return;
    if (auto settings = reader->getSettings())
        XmlCapable::findAndRead(child, *settings);
    if (auto params = reader->getParams())
        XmlCapable::findAndRead(child, *params);
    int32_t w = 0, h = 0;
    if (reader->isResizable() && readAttribute(child->first_attribute("width"), &w) &&
        readAttribute(child->first_attribute("height"), &h) && w > 0 && h > 0)
        reader->setFrameSize(uint32_t(w), uint32_t(h));
}

bool doesReaderMissLastline(VideoFormatReader* reader)
{
    const VideoCodecSettings* settings = reader ? reader->getCodecSettings() : nullptr;
    return settings && settings->missesLastLine;
}

// Extension

VideoFormatReaderSourceExtension::VideoFormatReaderSourceExtension(VideoSourceDataDriver& dataDriver)
    : SourceExtension(SourceInfo("VideoFormatReaderSourceExtension", "videoFormatReader", "VideoFormatReader",
                                 VideoFormatReaderSource::sourceType, "VideoFormatReaders"),
                      true),
      driver(dataDriver)
{
}

bool VideoFormatReaderSourceExtension::canCreateSource()
{
    return pendingReader != nullptr;
}

// Hands the pending reader to the new source and forgets it, so one reader makes one source and a
// second call returns null until another is set. create relies on this: a null result means the
// reader is still its own to delete.
VideoSource* VideoFormatReaderSourceExtension::createSource(std::weak_ptr<XmlState> preset)
{
    if (!pendingReader)
        return nullptr;
    auto* source = new VideoFormatReaderSource(driver, pendingReader);
    pendingReader = nullptr;
    source->setSourceInfo(getInfo(), preset);
    return source;
}

VideoSource* VideoFormatReaderSourceExtension::createSourceFromXML(const XmlNode* node)
{
    // A node of another type, or without a type, is refused with null before anything is made.
    const auto type = readFirstAttribute(node, "type");
    if (!type || *type != VideoFormatReaderSource::sourceType)
        return nullptr;
    VideoFormatReaderSource* source = VideoFormatReaderSource::createFromXML(driver, node);
    if (source)
        source->setSourceInfo(getInfo(), std::weak_ptr<XmlState>());
    return source;
}

} // namespace zk
