#pragma once

#include "video/sources/ZKSourceExtension.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/threads/ZKReadWriteCriticalSection.h"
#include "core/tasks/ZKTaskHandle.h"
#include "core/threads/ZKThreadID.h"
#include "video/sources/ZKPositionableVideoSource.h"

#include <atomic>
#include <memory>
#include <string>

namespace zk {

class VideoSourceDataDriver;

// Plays a reader (a movie file, a still image or an image sequence) as a source: owns the
// reader, forwards positions, speed and direction to it, renders its frames through onRender and
// saves its file, settings and parameters. Restored from XML, it opens its file on a loading task
// in the thread mode the state names ("LoadingThread") and reports progress, success or failure
// to its listeners from that thread. Readers can be swapped for a sample-accurate or a fast one
// of the same file, keeping their settings.
//
// The reader section's read-write lock guards the reader and its flags: reading, rendering and
// writing state take it for reading, installing or releasing a reader for writing; a holder may
// take it again for reading. Operations that need the final reader first complete the load on
// the calling thread.
class VideoFormatReaderSource : public PositionableVideoSource
{
public:
    static const std::string sourceType; // "VideoFormatReaderSource"

    // The reader is owned from here on (null gives a source without reader).
    VideoFormatReaderSource(VideoSourceDataDriver& driver, VideoFormatReader* reader);
    // From a saved state: the outer "VideoSource" element and its "VideoFormatReaderSource" child.
    VideoFormatReaderSource(VideoSourceDataDriver& driver, const XmlNode* element, const XmlNode* child);
    // Drops a queued load unrun (a running one is waited for); the reader goes to the GPU-object
    // manager.
    ~VideoFormatReaderSource() override;

    // Null (with an ERROR line) without a "VideoFormatReaderSource" child.
    static VideoFormatReaderSource* createFromXML(VideoSourceDataDriver& driver, const XmlNode* element);
    // Through the root's reader-source extension; null without one. The reader is owned by the
    // source made (and deleted when none is made).
    static VideoFormatReaderSource* create(VideoFormatReader* reader, bool registerWithDriver);

    void release() override;
    bool update(const TimeInfo& info, const Positions& positions) override;
    void ensureSampleAccurateReader() override;
    void ensureNonSampleAccurateReader() override;
    bool hasAlpha() override;
    std::shared_ptr<ParamContainer> getSettings() override;
    std::shared_ptr<ParamContainer> getAdditionalParams() override;
    double getDuration() const override;
    std::string getDescription() override;
    bool hasCustomThumbnail() override;
    std::shared_ptr<Pixels> getCustomThumbnail() override;
    std::shared_ptr<Pixels> getCustomThumbnailWithin(uint16_t maxWidth, uint16_t maxHeight) override;
    PreallocationConfig getPreallocationConfig() override;
    void resized(int newWidth, int newHeight) override;
    bool init(Renderer& renderer) override;
    TextureRef render(Renderer& renderer) override;
    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;
    void setRunsAutonomously(bool autonomous) override;
    bool runsAutonomously() override;
    bool canRunAutonomously() override;
    void setPlaybackSpeed(double speed) override;
    void setPlaybackDirection(ParamPlayDirection direction) override;

    // Completes the load first; the reader stays owned by the source (may be null).
    VideoFormatReader* getVideoFormatReader();
    // Completes the load first; true when a reader exists.
    bool enforceReaderAvailability();
    // The reader's path; without reader the saved "fileName"; else empty (WARNING).
    std::string getReaderFile();
    double getLengthPerFrame();
    double getReaderWidth();
    double getReaderHeight();
    // Adds a synchronous listener while the load is still to come (true); false otherwise.
    bool listenIfLoading(VideoSourceListener& listener);
    // Adds the listener; true while the load is still to come. Otherwise replays the outcome to
    // every listener and returns false.
    bool listenForAvailability(VideoSourceListener& listener, bool async);
    // Reads the current reader's frame of the positions (initialising it on the current
    // context's renderer first).
    void updateVideo(const Positions& positions);
    bool getLastReadResult() const { return lastReadResult.load(); }

    void setRegisterWithDriver(bool shouldRegister) { registerWithDriver = shouldRegister; }
    bool getRegisterWithDriver() const { return registerWithDriver; }
    void setSampleAccurateRequest(bool request) { sampleAccurate = request; }

private:
    class ReaderSection : public ReadWriteCriticalSection
    {
    public:
        ReaderSection();
        explicit ReaderSection(VideoFormatReader* reader);
        ~ReaderSection() override;

        // Installs the reader (the previous one goes to the GPU-object manager); the load is done.
        void completeRead(VideoFormatReader* newReader);
        bool isReadCompleted() const { return readCompleted; }
        bool getReadResult() const { return readResult; }
        VideoFormatReader* getReader() const { return reader; }

        TaskHandle loadTask;
        XmlPool pool;
        XmlNode* savedNode = nullptr;
        bool initialised = false;
        std::atomic<bool> readCompleted{ false };
        bool readResult = false;
        VideoFormatReader* reader = nullptr;
    };

    void executeTask();
    void readerChanged();
    void swapReader(bool sampleAccurateReader);
    void completeLoad();
    // 2 when the file named by getReaderFile exists, else 3.
    VideoSourceListener::Reason failureReason();
    void progress(float value);

    VideoSourceDataDriver& driver;
    mutable ReaderSection section;
    bool registerWithDriver = true;
    std::atomic<bool> lastReadResult{ false };
    bool sampleAccurate = false;
    // The thread running the loading task, while it runs: it never waits for its own end.
    std::atomic<ThreadID> loadingThread{ 0 };
};

// Whether the reader's codec settings say its frames miss their last line.
bool doesReaderMissLastline(VideoFormatReader* reader);

// The kind of reader sources ("VideoFormatReaderSource", internal): makes them from XML, or from
// a reader handed over through VideoFormatReaderSource::create, and binds them to the driver.
class VideoFormatReaderSourceExtension : public SourceExtension
{
public:
    explicit VideoFormatReaderSourceExtension(VideoSourceDataDriver& driver);

    // True only while a reader is pending (inside VideoFormatReaderSource::create).
    bool canCreateSource() override;
    VideoSource* createSource(const std::string& uniqueId) override { return nullptr; }
    VideoSource* createSourceFromXML(const XmlNode* node) override;
    VideoSource* createSource(std::weak_ptr<XmlState> preset) override;
    XmlNode* saveSourceToXML(XmlPool& pool, XmlCapable* source) override { return nullptr; }

    CriticalSection& getLock() { return lock; }
    void setPendingReader(VideoFormatReader* reader) { pendingReader = reader; }

private:
    CriticalSection lock{ false, "VideoFormatReaderSourceExtension.lock" };
    VideoSourceDataDriver& driver;
    VideoFormatReader* pendingReader = nullptr;
};

} // namespace zk
