/*
 * Tests the path a picture takes from a fake camera through a capture session and a video output
 * to a delegate called on a serial queue, after testing the queue and the camera's settings by
 * themselves. Chain connects these parts and takes them down in a fixed order, and Recorder is the
 * delegate that keeps what arrived. The test thread pushes single frames with deliverFrame or
 * starts timed delivery with startDelivering, then waits for arrivals with waitFor. A count is
 * final only once delivery has stopped and the queue has been drained.
 */
#include "video/formats/avfoundation/media/ZKCaptureSession.h"
#include "video/formats/avfoundation/media/ZKFakeCamera.h"
#include "video/formats/avfoundation/media/ZKSerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace zk::avl;

namespace {

CaptureDeviceDescription camera(const std::string& id, int w = 16, int h = 8)
{
    CaptureDeviceDescription d;
    d.uniqueID = id;
    d.manufacturer = "Test Optics";
    d.localizedName = "Camera " + id;
    d.inputSources = { { "src-a", "Composite" }, { "src-b", "S-Video" } };
    // An index into inputSources: 1 makes src-b, the S-Video entry, the active one.
    d.activeInputSource = 1;
    // The second format doubles both sides, 32x16 for the default 16x8, so the active format can
    // be told from its width alone.
    d.formats = { { w, h, fourCC("420v"), { { 1, 30 } } }, { w * 2, h * 2, fourCC("420v"), { { 1, 60 }, { 5, 25 } } } };
    return d;
}

// Records what reaches the delegate: the frames, and the thread they arrive on.
struct Recorder : SampleBufferDelegate
{
    // Guards samples and threads, which the queue's thread fills while the test thread waits or
    // counts.
    std::mutex m;
    std::condition_variable cv;
    std::vector<SampleBuffer> samples;
    std::vector<std::thread::id> threads;
    // It is read without the lock, so set it before frames flow and clear it only after the queue
    // has drained.
    std::function<void()> during; // runs inside each call

    void captureOutputDidOutputSampleBuffer(VideoDataOutput&, const SampleBuffer& s) override
    {
        // Called before the lock is taken, so a hook that blocks here does not also block waitFor
        // or count on the test thread.
        if (during)
            during();
        std::lock_guard<std::mutex> g(m);
        samples.push_back(s);
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    }
    // Waits for n frames; false after ten seconds (a hang, not a timing check).
    bool waitFor(size_t n)
    {
        // n is the total since the recorder was made, not the number of new frames, which is why
        // callers keep a running count.
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return samples.size() >= n; });
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m);
        return samples.size();
    }
};

// A camera, session and output already connected but not running; a test calls startRunning
// itself.
struct Chain
{
    std::shared_ptr<FakeCamera> cam;
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("capture test");
    std::shared_ptr<CaptureSession> session = CaptureSession::create();
    std::shared_ptr<VideoDataOutput> output = VideoDataOutput::create();
    Recorder recorder;

    // The camera has to be plugged before its input is created, since an unplugged one is refused
    // with DeviceNotConnected. Failures are reported with EXPECT because gtest's fatal assertions
    // cannot be used in a constructor.
    explicit Chain(const std::string& id)
    {
        cam = FakeCamera::create(camera(id));
        cam->plug();
        Error err;
        auto input = CaptureDeviceInput::create(cam, &err);
        EXPECT_TRUE(input) << err.toString();
        EXPECT_TRUE(session->addInput(input));
        output->setSampleBufferDelegate(&recorder, queue);
        EXPECT_TRUE(session->addOutput(output));
    }
    // The recorder is the last member and so is destroyed first, while the output holds a bare
    // pointer to it. Stopping the session, detaching the delegate and draining the queue, in that
    // order, ends the calls into it before that happens. Unplugging takes the camera off the
    // device list, which outlives this chain and which another test expects to find empty.
    ~Chain()
    {
        session->stopRunning();
        output->setSampleBufferDelegate(nullptr, nullptr);
        queue->drain();
        cam->unplug();
    }
};

} // namespace

TEST(SerialQueue, RunsInOrderOnOneThreadAndDrains)
{
    // The two vectors need no lock: only the queue's thread writes them, and the test reads them
    // after drain has returned.
    SerialQueue q("order");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i)
        q.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    q.drain();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [&](auto t) { return t == threads.front(); }));

    // sync from the queue's own thread runs at once instead of waiting for itself.
    bool inner = false;
    // If the nested call queued its block and waited, the outer block would never finish and the
    // test would hang here.
    q.sync([&] {
        EXPECT_TRUE(q.isCurrent());
        q.sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(q.isCurrent());

    // Destruction runs what is still queued; a block may release its own queue.
    std::atomic<int> ran{ 0 };
    {
        // No drain here: leaving the scope destroys the queue, and the count of 50 shows that the
        // destructor waited for the blocks.
        SerialQueue doomed;
        for (int i = 0; i < 50; ++i)
            doomed.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
    auto self = std::make_shared<SerialQueue>("self");
    std::promise<void> gone;
    // The block drops the last reference, so the queue's destructor runs on the queue's own
    // thread, where waiting for that thread to end would never return. The promise is set after
    // the reset, so the wait below also shows that the destructor came back.
    self->async([&self, &gone] {
        self.reset();
        gone.set_value();
    });
    gone.get_future().wait();
}

TEST(CaptureDevice, ListsSourcesFormatsAndGuardsConfiguration)
{
    // One entry per notice: the device's id, and true for plugged or false for unplugged.
    std::vector<std::pair<std::string, bool>> notices;
    std::mutex noticeLock;
    const uint64_t token = CaptureDevice::addConnectionObserver([&](const std::shared_ptr<CaptureDevice>& d, bool c) {
        std::lock_guard<std::mutex> g(noticeLock);
        notices.emplace_back(d->uniqueID(), c);
    });
    // Creating a camera does not list it; the list stays empty until plug.
    auto a = FakeCamera::create(camera("A"));
    CaptureDeviceDescription audioOnly = camera("B");
    audioOnly.mediaTypes = { MediaType::Audio };
    audioOnly.inputSources.clear();
    audioOnly.activeInputSource = 0;
    auto b = FakeCamera::create(audioOnly);
    EXPECT_TRUE(CaptureDevice::devices().empty());
    a->plug();
    b->plug();
    a->plug(); // twice: listed once
    ASSERT_EQ(CaptureDevice::devices().size(), 2u);
    EXPECT_EQ(CaptureDevice::devices()[0]->uniqueID(), "A");
    EXPECT_EQ(CaptureDevice::deviceWithUniqueID("B"), b);
    EXPECT_TRUE(a->hasMediaType(MediaType::Video));
    EXPECT_FALSE(b->hasMediaType(MediaType::Video));
    EXPECT_EQ(a->manufacturer(), "Test Optics");
    ASSERT_TRUE(a->activeInputSource());
    EXPECT_EQ(a->activeInputSource()->inputSourceID, "src-b");
    EXPECT_FALSE(b->activeInputSource()) << "no sources: none active, whatever the description said";
    ASSERT_EQ(a->formats().size(), 2u);
    EXPECT_EQ(a->formats()[1].videoSupportedFrameRateRanges.size(), 2u);
    EXPECT_EQ(a->activeFormatIndex(), 0);

    // Changes need the configuration lock; a refused lock says why.
    EXPECT_FALSE(a->setActiveFormat(1));
    EXPECT_FALSE(a->setActiveInputSource(a->inputSources()[0]));
    Error err;
    a->setRefusesConfigurationLock(true);
    EXPECT_FALSE(a->lockForConfiguration(&err));
    EXPECT_EQ(err.code, Error::DeviceInUse);
    a->setRefusesConfigurationLock(false);
    ASSERT_TRUE(a->lockForConfiguration());
    EXPECT_TRUE(a->setActiveFormat(1));
    // Two formats make 0 and 1 the valid indexes, so 2 is refused even with the lock held.
    EXPECT_FALSE(a->setActiveFormat(2));
    EXPECT_TRUE(a->setActiveInputSource(a->inputSources()[0]));
    EXPECT_FALSE(a->setActiveInputSource({ "nope", "Nope" }));
    a->unlockForConfiguration();
    EXPECT_FALSE(a->isLockedForConfiguration());
    // Width 32 belongs to format 1, so the refused index 2 left the earlier choice in place.
    EXPECT_EQ(a->activeFormat()->width, 32);
    EXPECT_EQ(a->activeInputSource()->localizedName, "Composite");

    // Device inputs: refused with the camera's error, or when unplugged.
    a->setInputCreationError(Error::make(42, "test", "lens cap on"));
    EXPECT_FALSE(CaptureDeviceInput::create(a, &err));
    EXPECT_EQ(err.description, "lens cap on");
    a->setInputCreationError(std::nullopt);
    EXPECT_TRUE(CaptureDeviceInput::create(a));
    b->unplug();
    EXPECT_FALSE(CaptureDeviceInput::create(b, &err));
    EXPECT_EQ(err.code, Error::DeviceNotConnected);
    EXPECT_FALSE(CaptureDeviceInput::create(nullptr, &err));
    a->unplug();
    EXPECT_TRUE(CaptureDevice::devices().empty());
    // The plug and unplug of B that follow must leave no notice, so the expected list ends with A
    // going away. A's second plug adds no entry either.
    CaptureDevice::removeConnectionObserver(token);
    b->plug();
    b->unplug();
    std::lock_guard<std::mutex> g(noticeLock);
    const std::vector<std::pair<std::string, bool>> want = { { "A", true }, { "B", true }, { "B", false }, { "A", false } };
    EXPECT_EQ(notices, want);
}

TEST(CaptureSession, FramesReachTheDelegateOnItsQueueInEachFormat)
{
    Chain chain("fmt");
    EXPECT_FALSE(chain.cam->deliverFrame()) << "not running: nobody takes the frame";
    chain.session->startRunning();
    ASSERT_TRUE(chain.session->isRunning());
    // With discarding on, a frame that arrives while the queue is still busy would be dropped, and
    // the running total awaited below would never be reached.
    chain.output->setAlwaysDiscardsLateVideoFrames(false);

    const struct
    {
        PixelFormat format;
        // In BGRA32 red is at byte 2 and blue at byte 0. The -1 entries mark the planar format,
        // which has no packed pixels to compare and takes the other branch.
        int r, g, b; // byte positions of the pattern's channels
    } formats[] = { { PixelFormat::BGRA32, 2, 1, 0 }, { PixelFormat::RGBA32, 0, 1, 2 }, { PixelFormat::YUV420BiPlanar, -1, -1, -1 } };
    size_t expected = 0;
    for (const auto& f : formats)
    {
        chain.cam->setDeliveryFormat(f.format);
        ASSERT_TRUE(chain.cam->deliverFrame());
        // The total goes up before the wait, so it is also the pattern's frame number: 1 for the
        // first format, 2 for the second.
        ASSERT_TRUE(chain.recorder.waitFor(++expected));
        const SampleBuffer s = chain.recorder.samples.back();
        ASSERT_TRUE(s.isValid());
        const auto& img = *s.imageBuffer();
        EXPECT_EQ(img.pixelFormat(), f.format);
        EXPECT_EQ(img.width(), 16);
        EXPECT_EQ(img.height(), 8);
        img.lockBaseAddress(PixelBuffer::ReadOnly);
        if (f.r >= 0)
        {
            ASSERT_NE(img.baseAddress(), nullptr);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    uint8_t want[4];
                    FakeCamera::patternPixel(x, y, expected, want); // frame 0 went to nobody
                    // Rows are stepped by bytesPerRow, not by width times 4, because a row may
                    // carry padding.
                    const uint8_t* p = img.baseAddress() + size_t(y) * img.bytesPerRow() + size_t(x) * 4;
                    ASSERT_EQ(p[f.r], want[0]);
                    ASSERT_EQ(p[f.g], want[1]);
                    ASSERT_EQ(p[f.b], want[2]);
                    ASSERT_EQ(p[3], 255);
                }
        }
        else
        {
            EXPECT_TRUE(img.isPlanar());
            EXPECT_EQ(img.baseAddress(), nullptr);
            EXPECT_EQ(img.planeCount(), 2u);
            EXPECT_EQ(img.baseAddressOfPlane(0)[0], 16) << "black in video range";
        }
        img.unlockBaseAddress(PixelBuffer::ReadOnly);
    }
    for (const auto& t : chain.recorder.threads)
        EXPECT_NE(t, std::this_thread::get_id());

    // Explicit frames: padded rows survive; frames that are not whole pictures are refused.
    FakeFrame padded{ 4, 2, PixelFormat::BGRA32, 20, std::vector<uint8_t>(20 + 16, 7) };
    // Four BGRA pixels fill 16 bytes of each 20-byte row. The buffer holds 20 + 16 = 36 bytes, so
    // the last row may end without its padding.
    EXPECT_TRUE(chain.cam->deliverFrame(padded));
    ASSERT_TRUE(chain.recorder.waitFor(++expected));
    EXPECT_EQ(chain.recorder.samples.back().imageBuffer()->bytesPerRow(), 20u);
    // Each entry breaks one rule. A 4x2 BGRA picture needs rows of at least 16 bytes and 32 bytes
    // in all, so a stride of 15 or a buffer of 31 bytes is refused.
    const struct
    {
        const char* name;
        FakeFrame frame;
    } bad[] = {
        { "rows shorter than a line", { 4, 2, PixelFormat::BGRA32, 15, std::vector<uint8_t>(64) } },
        { "bytes end early", { 4, 2, PixelFormat::BGRA32, 16, std::vector<uint8_t>(16 + 15) } },
        { "zero height", { 4, 0, PixelFormat::BGRA32, 16, std::vector<uint8_t>(64) } },
        { "planar bytes short", { 4, 4, PixelFormat::YUV420BiPlanar, 0, std::vector<uint8_t>(16 + 3) } },
        { "unknown format", { 4, 2, PixelFormat::Unknown, 16, std::vector<uint8_t>(64) } },
        { "too large", { kMaxDimension + 1, 1, PixelFormat::BGRA32, 0, {} } },
    };
    for (const auto& c : bad)
        EXPECT_FALSE(chain.cam->deliverFrame(c.frame)) << c.name;
    // Draining first gives a wrongly accepted frame time to arrive, so the unchanged total means
    // something.
    chain.queue->drain();
    EXPECT_EQ(chain.recorder.count(), expected);
}

TEST(CaptureSession, LateFramesStopsAndUnplugging)
{
    Chain chain("late");
    chain.session->startRunning();
    // The delegate holds the queue: with discarding on, frames arriving meanwhile are dropped.
    std::mutex gate;
    // Held before the first frame is sent, so the delegate is sure to block inside that frame's
    // call.
    gate.lock();
    std::atomic<bool> inside{ false };
    chain.recorder.during = [&] {
        inside = true;
        std::lock_guard<std::mutex> g(gate);
    };
    ASSERT_TRUE(chain.cam->deliverFrame());
    // Waits until the first frame is being handled; the five that follow then meet a busy queue,
    // not an idle one.
    while (!inside)
        std::this_thread::yield();
    for (int i = 0; i < 5; ++i)
        chain.cam->deliverFrame();
    EXPECT_EQ(chain.output->droppedFrameCount(), 5u) << "frames arriving while one is handled are dropped";
    gate.unlock();
    ASSERT_TRUE(chain.recorder.waitFor(1));
    chain.queue->drain();
    EXPECT_EQ(chain.recorder.count(), 1u);
    chain.recorder.during = nullptr;

    // After stopRunning no new frame is queued; a detached delegate is not called.
    chain.session->stopRunning();
    // Compare with the detached delegate below: a stopped session takes no frame at all, while a
    // running one without a delegate takes the frame and calls nobody.
    EXPECT_FALSE(chain.cam->deliverFrame());
    chain.session->startRunning();
    chain.output->setSampleBufferDelegate(nullptr, nullptr);
    EXPECT_TRUE(chain.cam->deliverFrame());
    chain.queue->drain();
    EXPECT_EQ(chain.recorder.count(), 1u);
    chain.output->setSampleBufferDelegate(&chain.recorder, chain.queue);

    // Steady delivery, then a lost signal: frames stop, the session keeps running.
    ASSERT_TRUE(chain.cam->startDelivering(200));
    // A rate of zero is refused and leaves the delivery already under way alone, as the next wait
    // shows.
    EXPECT_FALSE(chain.cam->startDelivering(0));
    // One frame was recorded earlier, so a total of 6 means five new ones.
    ASSERT_TRUE(chain.recorder.waitFor(6));
    chain.cam->stopDelivering();
    chain.queue->drain();
    const size_t afterLoss = chain.recorder.count();
    chain.queue->drain();
    EXPECT_EQ(chain.recorder.count(), afterLoss);
    EXPECT_TRUE(chain.session->isRunning());

    // Unplugged mid-stream: the session stops and says why.
    std::promise<Error> stopped;
    // A promise can be set only once and throws on a second value, so this handler has to be
    // removed before the failing restart below reports its own error.
    chain.session->setRuntimeErrorHandler([&](const Error& e) { stopped.set_value(e); });
    ASSERT_TRUE(chain.cam->startDelivering(500));
    ASSERT_TRUE(chain.recorder.waitFor(afterLoss + 2));
    chain.cam->unplug();
    EXPECT_EQ(stopped.get_future().get().code, Error::DeviceNotConnected);
    EXPECT_FALSE(chain.session->isRunning());
    EXPECT_FALSE(chain.cam->isDelivering());
    chain.session->setRuntimeErrorHandler(nullptr);
    // Starting again while unplugged fails the same way.
    std::atomic<int> errors{ 0 };
    chain.session->setRuntimeErrorHandler([&](const Error&) { errors.fetch_add(1); });
    chain.session->startRunning();
    EXPECT_FALSE(chain.session->isRunning());
    EXPECT_EQ(errors.load(), 1);
    chain.cam->plug();
}

TEST(CaptureSession, SteadyFramesWhileTheHostReconfiguresAndUnplugs)
{
    // Frames on the camera thread and the queue while the host thread swaps delegates, stops
    // and starts the session and finally unplugs; run under ThreadSanitizer in CI.
    for (int round = 0; round < 3; ++round)
    {
        Chain chain("race" + std::to_string(round));
        Recorder other;
        // Rounds 0 and 2 discard late frames, round 1 keeps them.
        chain.output->setAlwaysDiscardsLateVideoFrames(round % 2 == 0);
        chain.session->startRunning();
        ASSERT_TRUE(chain.cam->startDelivering(1000));
        ASSERT_TRUE(chain.recorder.waitFor(3));
        for (int i = 0; i < 20; ++i)
        {
            // Both recorders are given the same queue, so their calls stay on one thread while the
            // delegate changes. Even turns select the chain's recorder and odd turns the other.
            chain.output->setSampleBufferDelegate(i % 2 ? &other : &chain.recorder, chain.queue);
            // Restarts the session on turns 0, 5, 10 and 15, with the camera still delivering.
            if (i % 5 == 0)
            {
                chain.session->stopRunning();
                chain.session->startRunning();
            }
            chain.output->setVideoSettings({ 16, 8, PixelFormat::BGRA32 });
            std::this_thread::yield();
        }
        chain.cam->unplug();
        // Calls queued before the unplug finish here, so both recorders and the output's counter
        // have come to rest when they are compared.
        chain.queue->drain();
        // A frame goes to whichever delegate was set at the time, so only the sum of both can
        // match the output's count.
        const size_t seen = chain.recorder.count() + other.count();
        EXPECT_GE(seen, 3u);
        EXPECT_EQ(seen, chain.output->deliveredFrameCount()) << "every delegate call counted once";
        chain.cam->plug();
    }
}
