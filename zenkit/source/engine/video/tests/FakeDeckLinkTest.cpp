// The DeckLink API loader and the fake DeckLink cards: reference counting, discovery threads,
// capture and format detection, scheduled playback on the card's clock, failure injection.

#include "video/sources/capture/decklink/api/ZKDeckLinkAPI.h"
#include "video/sources/capture/decklink/api/ZKDeckLinkAPILoader.h"
#include "video/sources/capture/decklink/fake/ZKFakeDeckLink.h"
#include "video/sources/capture/fake/ZKFakeVideoPattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

namespace {

using namespace zk::fake;
namespace dl = decklink;

// Display modes are four-character codes. The constants cover interlaced, progressive, 720-line
// and SD cases; Hi50 and Hp25 share the size 1920x1080 and the rate 25000/1000 and differ in field
// order, which the detection test relies on.
constexpr DeckLinkDisplayMode Hi50 = DeckLinkFourCC("Hi50");
constexpr DeckLinkDisplayMode Hi59 = DeckLinkFourCC("Hi59");
constexpr DeckLinkDisplayMode Hp25 = DeckLinkFourCC("Hp25");
constexpr DeckLinkDisplayMode hp60 = DeckLinkFourCC("hp60");
constexpr DeckLinkDisplayMode ntsc = DeckLinkFourCC("ntsc");

// Reference counting for the test's own callback objects.
template <typename Interface>
class TestObject : public Interface
{
public:
    // The object starts with one reference, which belongs to whoever called new. Instances must
    // live on the heap, because the last Release deletes them.
    explicit TestObject(const DeckLinkIID& own) : own(own) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Only the base identity and the one callback interface named at construction are
        // answered; any other id gets a null pointer and E_NOINTERFACE.
        if (iid == IID_IUnknown || iid == own)
        {
            // The pointer handed out carries its own reference, so the caller has to balance it
            // with a Release.
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because the object may be gone after the delete, so
        // refs must not be read again for the return value.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    // Lets a test check who still holds the callback: 1 means only the test's own reference is
    // left, 2 means one other holder.
    ULONG count() const { return refs.load(); }

private:
    const DeckLinkIID own;
    // Atomic because the API's threads and the test thread may add and drop references at the same
    // time.
    std::atomic<ULONG> refs{ 1 };
};

// Releases a COM pointer at the end of a scope.
template <typename T>
struct Ref
{
    // Null means nothing is owned; the destructor and out() both check for it before releasing.
    T* p = nullptr;
    Ref() = default;
    // Takes over a reference the caller already has, without an AddRef. It suits factory results,
    // which arrive with a reference; passing a borrowed pointer would release it once too often.
    explicit Ref(T* q) : p(q) {}
    Ref(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    // Swapping avoids any reference counting here: the pointer held before moves into the other
    // Ref and is released when that one is destroyed. Moving from a temporary therefore frees the
    // old object at the end of the statement.
    Ref& operator=(Ref&& other) noexcept
    {
        std::swap(p, other.p);
        return *this;
    }
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    // Gives COM calls a place to write their result. Whatever was held is released first, so a Ref
    // can be reused in a loop without leaking, and the slot is null if the call writes nothing.
    // The fixtures also call it just to let go of an interface early.
    T** out()
    {
        if (p)
            p->Release();
        p = nullptr;
        return &p;
    }
    explicit operator bool() const { return p != nullptr; }
};

// Asks an object for another interface and owns the answer. The object must not be null. An
// unavailable interface gives an empty Ref, which tests check through its bool conversion.
template <typename T>
Ref<T> query(IUnknown* object, const DeckLinkIID& iid)
{
    Ref<T> r;
    // QueryInterface already adds the reference for the caller, so the Ref takes it over as it is
    // and no extra AddRef is needed.
    object->QueryInterface(iid, reinterpret_cast<void**>(r.out()));
    return r;
}

// Copies an API string and gives the original back, which keeps the count of outstanding strings
// balanced for the check in TearDown. A null string becomes an empty one.
std::string stringOf(DeckLinkString s)
{
    std::string out = s ? s : "";
    DeckLinkReleaseString(s);
    return out;
}

// Records arrivals and removals together with the thread they came on. It keeps a reference to
// each arrived card until it is destroyed itself, so an old card's address cannot be reused by a
// new object while a test compares the two pointers.
class Notifications : public TestObject<IDeckLinkDeviceNotificationCallback>
{
public:
    Notifications() : TestObject(IID_IDeckLinkDeviceNotificationCallback) {}
    ~Notifications() override
    {
        for (auto* card : kept)
            card->Release();
    }
    HRESULT DeckLinkDeviceArrived(IDeckLink* card) override
    {
        // This reference is released in the destructor, not on removal, so the pointers in the
        // event list stay valid even after a card has been unplugged.
        card->AddRef();
        std::lock_guard<std::mutex> lock(mutex);
        kept.push_back(card);
        events.push_back({ true, card, std::this_thread::get_id() });
        return S_OK;
    }
    HRESULT DeckLinkDeviceRemoved(IDeckLink* card) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // No reference is taken here: the pointer only serves for comparison, and an arrival seen
        // earlier already keeps the object alive.
        events.push_back({ false, card, std::this_thread::get_id() });
        return S_OK;
    }
    struct Event
    {
        bool arrival;
        IDeckLink* card;
        std::thread::id thread;
    };
    // Returns a copy made under the lock, so a test can walk the events while the notification
    // thread goes on adding to the original.
    std::vector<Event> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::vector<Event> events;
    std::vector<IDeckLink*> kept;
};

// Records what the capture thread delivers. Frames and changes are copied under the mutex, and the
// test thread reads them back as copies through received() and changesSeen().
class InputRecorder : public TestObject<IDeckLinkInputCallback>
{
public:
    InputRecorder() : TestObject(IID_IDeckLinkInputCallback) {}
    struct Frame
    {
        int32_t width, height, rowBytes;
        DeckLinkPixelFormat pixelFormat;
        uint32_t flags;
        // Stream time in units of 1/25000 s, whatever the mode; one frame at 25 fps is 1000 units.
        DeckLinkTimeValue time;
        std::thread::id thread;
        std::vector<uint8_t> bytes;
    };
    struct Change
    {
        uint32_t events;
        DeckLinkDisplayMode mode;
        uint32_t flags;
    };
    // Called for each format change on the capture thread; may call back into the input.
    std::function<void(const Change&)> onChange;

    HRESULT VideoInputFormatChanged(uint32_t events, IDeckLinkDisplayMode* mode, uint32_t flags) override
    {
        // A missing mode is recorded as 0, so a change can be noted without a mode object being
        // there.
        Change c{ events, mode ? mode->GetDisplayMode() : 0, flags };
        {
            // The lock covers only the insertion and ends before onChange runs. The handler may
            // pause and restart the input, and holding the mutex during that could block a thread
            // that wants to read the records.
            std::lock_guard<std::mutex> lock(mutex);
            changes.push_back(c);
        }
        if (onChange)
            onChange(c);
        return S_OK;
    }
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket*) override
    {
        // A frame whose bytes cannot be had is left out of the records but still answered with
        // S_OK. The card's count of delivered frames can thus be higher than the number of frames
        // recorded.
        void* bytes = nullptr;
        if (frame->GetBytes(&bytes) != S_OK || !bytes)
            return S_OK;
        Frame f{ frame->GetWidth(), frame->GetHeight(), frame->GetRowBytes(), frame->GetPixelFormat(),
                 frame->GetFlags(), 0, std::this_thread::get_id(), {} };
        DeckLinkTimeValue duration = 0;
        // The scale 25000 makes the expected times whole numbers at 25 fps: 0, 1000, 2000 and so
        // on.
        frame->GetStreamTime(&f.time, &duration, 25000);
        // The copy is rowBytes times height, padding included, since the frame's memory is not to
        // be used after the callback returns. For 1080 lines of 3840 bytes that is 4,147,200 bytes
        // a frame, which is why a test can turn it off.
        if (keepBytes)
            f.bytes.assign(static_cast<uint8_t*>(bytes),
                           static_cast<uint8_t*>(bytes) + size_t(f.rowBytes) * size_t(f.height));
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(std::move(f));
        // The move empties only the byte vector; the pixel format is a plain value and can still
        // be read from f. Other formats are answered with E_FAIL, which lets a test see that the
        // card keeps the callback's result: a v210 frame gives E_FAIL in frameResults().
        return f.pixelFormat == dl::pixelFormat2vuy || f.pixelFormat == dl::pixelFormatBGRA ? S_OK : E_FAIL;
    }
    std::vector<Frame> received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    std::vector<Change> changesSeen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return changes;
    }
    // Read on the capture thread without the lock, so it has to be set before the streams start.
    bool keepBytes = true;

private:
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<Change> changes;
};

// Keeps every completed frame in a free queue, like an output that reuses its frames.
class OutputRecorder : public TestObject<IDeckLinkVideoOutputCallback>
{
public:
    // The output is held as a bare pointer without a reference. It must outlive every completion,
    // because ScheduledFrameCompleted asks it for the stream time.
    explicit OutputRecorder(IDeckLinkOutput* output) : TestObject(IID_IDeckLinkVideoOutputCallback), output(output) {}
    ~OutputRecorder() override
    {
        // Frames that were never taken back out still carry the reference gained on completion. It
        // has to go here, or the card's count of live frames would not return to zero.
        for (auto* f : free)
            f->Release();
    }
    struct Done
    {
        IDeckLinkVideoFrame* frame;
        uint32_t result;
        // Result of asking for the stream time from inside the completion. It tells a running
        // playback (S_OK) from one that has already stopped (E_ACCESSDENIED).
        HRESULT timeResult;
        DeckLinkTimeValue streamTime;
        std::thread::id thread;
    };
    HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, uint32_t result) override
    {
        // The time starts as -1 and its result as E_FAIL, so values the output did not write
        // cannot pass for a valid answer.
        Done d{ frame, result, E_FAIL, -1, std::this_thread::get_id() };
        double speed = 0;
        // Asked before the mutex is taken, so this recorder never holds its own lock while calling
        // into the output.
        d.timeResult = output->GetScheduledStreamTime(25000, &d.streamTime, &speed);
        IDeckLinkMutableVideoFrame* mutableFrame = nullptr;
        // The query does two jobs: it finds the writable side of the frame and adds the reference
        // that the free queue will own. The frame stays usable even when its creator and the card
        // have let go of it.
        frame->QueryInterface(IID_IDeckLinkMutableVideoFrame, reinterpret_cast<void**>(&mutableFrame));
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(d);
        if (mutableFrame)
            free.push_back(mutableFrame);
        return S_OK;
    }
    HRESULT ScheduledPlaybackHasStopped() override
    {
        ++stopped;
        return S_OK;
    }
    std::vector<Done> completions()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    // Hands the oldest free frame to the caller together with its reference, so the caller must
    // Release it. An empty queue gives null without waiting, and the caller has to try again.
    IDeckLinkMutableVideoFrame* takeFree()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (free.empty())
            return nullptr;
        auto* f = free.front();
        free.pop_front();
        return f;
    }
    // Counts the stop notifications. It is atomic because the callback and the test's check may
    // run on different threads.
    std::atomic<int> stopped{ 0 };

private:
    IDeckLinkOutput* output;
    std::mutex mutex;
    std::vector<Done> done;
    std::deque<IDeckLinkMutableVideoFrame*> free;
};

class FakeDeckLinkTest : public ::testing::Test
{
protected:
    // The leak check for every test built on this fixture. Derived fixtures must release their own
    // interfaces and frames before calling it, or those objects are counted as leaks.
    void TearDown() override
    {
        // Everything the test made has been released: only the cards' own objects remain.
        int64_t own = 0;
        // A plugged card accounts for one live object and an unplugged one for none. Frames pooled
        // by the capture side are still alive by design and are added. One plugged card with two
        // pooled frames gives 3.
        for (auto* c : cards)
            own += (c->isPlugged() ? 1 : 0) + int64_t(c->input().pooledFrames());
        EXPECT_EQ(driver.liveObjects(), own);
        EXPECT_EQ(zk::deckLinkStringsOutstanding(), strings);
    }

    // Creates a card in the driver and remembers it for the count in TearDown. Cards added
    // straight through the driver would be missing from that sum.
    FakeDeckLinkCard& add(DeckLinkCardConfig config = {}, bool plugged = true)
    {
        cards.push_back(&driver.addCard(std::move(config), plugged));
        return *cards.back();
    }

    FakeDeckLinkDriver driver;
    // Declared after the driver, so it is destroyed first: the API is uninstalled while the driver
    // it points to still exists. Swapping the two members would break that order.
    zk::ScopedDeckLinkAPI api{ &driver };
    std::vector<FakeDeckLinkCard*> cards;
    // Baseline taken when the fixture is built. Comparing against it keeps strings left by earlier
    // tests in the same process from failing this one.
    const int64_t strings = zk::deckLinkStringsOutstanding();
};

// ----------------------------------------------------------------------------------------------

TEST(DeckLinkLoader, FactoriesAnswerOnlyWhileAnAPIIsInstalledAndOffersThatEntryPoint)
{
    ASSERT_FALSE(zk::isDeckLinkAPIPresent());
    EXPECT_EQ(CreateDeckLinkDiscoveryInstance(), nullptr);
    EXPECT_EQ(CreateDeckLinkIteratorInstance(), nullptr);
    EXPECT_EQ(CreateDeckLinkAPIInformationInstance(), nullptr);

    // Each row switches the three factories on or off separately, so a factory that answered by
    // another one's setting would show up in the mixed rows.
    const struct
    {
        bool discovery, iterator, information;
    } offers[] = { { true, true, true }, { false, true, true }, { true, false, false }, { false, false, false } };
    FakeDeckLinkDriver driver;
    {
        zk::ScopedDeckLinkAPI api(&driver);
        EXPECT_TRUE(zk::isDeckLinkAPIPresent());
        for (const auto& o : offers)
        {
            driver.setEntryPoints(o.discovery, o.iterator, o.information);
            // The Refs live for one round of the loop, so whatever was created is gone again
            // before the next row and before the final count of live objects.
            Ref<IDeckLinkDiscovery> discovery(CreateDeckLinkDiscoveryInstance());
            Ref<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
            Ref<IDeckLinkAPIInformation> information(CreateDeckLinkAPIInformationInstance());
            EXPECT_EQ(bool(discovery), o.discovery);
            EXPECT_EQ(bool(iterator), o.iterator);
            EXPECT_EQ(bool(information), o.information);
        }
        FakeDeckLinkDriver inner;
        {
            zk::ScopedDeckLinkAPI nested(&inner);
            // The outer driver is turned off completely while the inner one is installed. An
            // iterator can then come only from the inner driver, which still has its default entry
            // points.
            driver.setEntryPoints(false, false, false);
            EXPECT_NE(Ref<IDeckLinkIterator>(CreateDeckLinkIteratorInstance()).p, nullptr) << "the inner API answers";
        }
        // The outer driver's entry points are still off, so null here shows that it answers again
        // once the nested scope has ended.
        EXPECT_EQ(Ref<IDeckLinkIterator>(CreateDeckLinkIteratorInstance()).p, nullptr) << "the outer API is back";
    }
    EXPECT_FALSE(zk::isDeckLinkAPIPresent());
    EXPECT_EQ(driver.liveObjects(), 0);
}

TEST_F(FakeDeckLinkTest, APIInformationReportsTheVersion)
{
    // The version is packed one part per byte from the top: 0x0B is 11, 0x02 is 2 and 0x03 is 3,
    // which makes the text "11.2.3". The lowest byte is zero and does not appear in the text.
    driver.setAPIVersion(0x0B020300);
    Ref<IDeckLinkAPIInformation> info(CreateDeckLinkAPIInformationInstance());
    int64_t version = 0;
    ASSERT_EQ(info->GetInt(dl::apiVersion, &version), S_OK);
    EXPECT_EQ(version, 0x0B020300);
    DeckLinkString text = nullptr;
    ASSERT_EQ(info->GetString(dl::apiVersion, &text), S_OK);
    EXPECT_EQ(stringOf(text), "11.2.3");
    EXPECT_EQ(info->GetInt(DeckLinkFourCC("nope"), &version), E_INVALIDARG);
}

TEST_F(FakeDeckLinkTest, CardsAnswerTheInterfacesTheyHave)
{
    // The order matters: answers[i] in each case below belongs to ids[i]. The last id is not an
    // interface of a card and is refused in every row.
    const DeckLinkIID* ids[] = { &IID_IUnknown,         &IID_IDeckLink,      &IID_IDeckLinkInput,
                                 &IID_IDeckLinkOutput,  &IID_IDeckLinkStatus, &IID_IDeckLinkAttributes,
                                 &IID_IDeckLinkConfiguration, &IID_IDeckLinkDiscovery };
    // The status interface appears in the one row that sets a duplex mode; with the default
    // setting it is refused. Input, output, attributes and configuration each follow their own
    // switch.
    const struct
    {
        const char* name;
        DeckLinkCardConfig config;
        std::array<bool, 8> answers;
    } cases[] = {
        { "full duplex card", [] { DeckLinkCardConfig c; c.duplex = dl::duplexFull; return c; }(),
          { true, true, true, true, true, true, true, false } },
        { "no status interface", {}, { true, true, true, true, false, true, true, false } },
        { "input only", [] { DeckLinkCardConfig c; c.hasOutput = false; return c; }(),
          { true, true, true, false, false, true, true, false } },
        { "output only, no attributes or configuration",
          [] { DeckLinkCardConfig c; c.hasInput = false; c.hasAttributes = false; c.hasConfiguration = false; return c; }(),
          { true, true, false, true, false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        FakeDeckLinkCard& card = add(c.config);
        IDeckLink* deckLink = card.instance();
        for (size_t i = 0; i < std::size(ids); ++i)
        {
            // A non-null start value shows whether a refused query really writes null; with null
            // here, a call that left the pointer alone would pass unnoticed.
            void* out = reinterpret_cast<void*>(1);
            const HRESULT r = deckLink->QueryInterface(*ids[i], &out);
            EXPECT_EQ(r, c.answers[i] ? S_OK : E_NOINTERFACE) << c.name << " " << i;
            EXPECT_EQ(out != nullptr, c.answers[i]) << c.name << " " << i;
            // Each successful query added a reference, which is dropped at once to keep the count
            // of live objects right.
            if (out)
                static_cast<IUnknown*>(out)->Release();
        }
        EXPECT_EQ(deckLink->QueryInterface(IID_IDeckLinkInput, nullptr), E_POINTER);
        // An interface of the card answers for the card too.
        if (c.config.hasInput && c.config.hasAttributes)
        {
            // The query starts from the input, not from the card, to check that both belong to one
            // object with one set of interfaces.
            auto input = query<IDeckLinkInput>(deckLink, IID_IDeckLinkInput);
            EXPECT_TRUE(query<IDeckLinkAttributes>(input.p, IID_IDeckLinkAttributes)) << c.name;
        }
    }
}

TEST_F(FakeDeckLinkTest, ItemsReportTheCardAndConnectionsChangeOnlyToOfferedOnes)
{
    // The values are set to differ from one another where possible, so an item that reports the
    // wrong field is caught. Input and output offer different connections for the same reason.
    DeckLinkCardConfig config;
    config.displayName = "DeckLink Quad 2";
    config.duplex = dl::duplexHalf;
    config.subDeviceIndex = 3;
    config.subDeviceCount = 8;
    config.bus = dl::busThunderbolt;
    config.formatDetection = false;
    config.inputConnections = dl::connectionSDI | dl::connectionHDMI;
    config.outputConnections = dl::connectionSDI;
    config.inputConnection = dl::connectionHDMI;
    FakeDeckLinkCard& card = add(config);
    // The status interface is available here because the configuration sets a duplex mode.
    auto attributes = query<IDeckLinkAttributes>(card.instance(), IID_IDeckLinkAttributes);
    auto status = query<IDeckLinkStatus>(card.instance(), IID_IDeckLinkStatus);
    auto configuration = query<IDeckLinkConfiguration>(card.instance(), IID_IDeckLinkConfiguration);

    // The object pointer in each row decides which interface the loop asks, so the pointers must
    // stay valid while the table is used; the Refs above hold them.
    const struct
    {
        IUnknown* object;
        DeckLinkItem item;
        int64_t expected;
    } ints[] = {
        { attributes.p, dl::attributeSubDeviceIndex, 3 },
        { attributes.p, dl::attributeSubDeviceCount, 8 },
        { attributes.p, dl::attributeInterface, dl::busThunderbolt },
        { attributes.p, dl::attributeInputConnections, dl::connectionSDI | dl::connectionHDMI },
        { attributes.p, dl::attributeOutputConnections, dl::connectionSDI },
        { status.p, dl::statusDuplex, dl::duplexHalf },
        { configuration.p, dl::configInputConnection, dl::connectionHDMI },
        { configuration.p, dl::configOutputConnection, dl::connectionSDI },
    };
    for (const auto& i : ints)
    {
        // Neither start value is a passing one, so an item that is silently ignored fails both
        // checks.
        int64_t value = -1;
        HRESULT r = E_FAIL;
        if (i.object == attributes.p)
            r = attributes->GetInt(i.item, &value);
        else if (i.object == status.p)
            r = status->GetInt(i.item, &value);
        else
            r = configuration->GetInt(i.item, &value);
        EXPECT_EQ(r, S_OK) << i.item;
        EXPECT_EQ(value, i.expected) << i.item;
    }
    bool detection = true;
    EXPECT_EQ(attributes->GetFlag(dl::attributeFormatDetection, &detection), S_OK);
    EXPECT_FALSE(detection);

    // The rows run in order on one card, and the last two columns are the state after each call. A
    // refused value must leave the connection as it was: after SDI is chosen, composite is refused
    // and the input is still SDI. SDI and HDMI together are refused although both are offered,
    // since exactly one has to be chosen, and 0 is refused as well.
    const struct
    {
        DeckLinkItem item;
        int64_t value;
        HRESULT result;
        int64_t input, output;
    } sets[] = {
        { dl::configInputConnection, dl::connectionSDI, S_OK, dl::connectionSDI, dl::connectionSDI },
        { dl::configInputConnection, dl::connectionComposite, E_INVALIDARG, dl::connectionSDI, dl::connectionSDI },
        { dl::configInputConnection, dl::connectionSDI | dl::connectionHDMI, E_INVALIDARG, dl::connectionSDI,
          dl::connectionSDI },
        { dl::configOutputConnection, dl::connectionHDMI, E_INVALIDARG, dl::connectionSDI, dl::connectionSDI },
        { dl::configInputConnection, dl::connectionHDMI, S_OK, dl::connectionHDMI, dl::connectionSDI },
        { dl::configInputConnection, 0, E_INVALIDARG, dl::connectionHDMI, dl::connectionSDI },
    };
    for (const auto& s : sets)
    {
        EXPECT_EQ(configuration->SetInt(s.item, s.value), s.result) << s.value;
        EXPECT_EQ(card.inputConnection(), s.input) << s.value;
        EXPECT_EQ(card.outputConnection(), s.output) << s.value;
    }

    DeckLinkString name = nullptr;
    ASSERT_EQ(card.instance()->GetDisplayName(&name), S_OK);
    EXPECT_EQ(stringOf(name), "DeckLink Quad 2");
}

TEST_F(FakeDeckLinkTest, InjectedFailuresReturnTheirResultAndAreLogged)
{
    FakeDeckLinkCard& card = add();
    // Queried before the failures are set up, so the injected QueryInterface failure does not
    // concern it.
    auto input = query<IDeckLinkInput>(card.instance(), IID_IDeckLinkInput);
    // This failure is used up by one call, so the second StartStreams below succeeds. The next one
    // is permanent and limited to card0, and the third applies once, to queries whose argument is
    // IDeckLinkOutput.
    driver.failures().fail("StartStreams", E_FAIL);
    driver.failures().failAlways("GetDisplayName", E_FAIL, "card0");
    driver.failures().fail("QueryInterface", E_NOINTERFACE, 1, "", "IDeckLinkOutput");

    ASSERT_EQ(input->EnableVideoInput(Hp25, dl::pixelFormat2vuy, 0), S_OK);
    EXPECT_EQ(input->StartStreams(), E_FAIL);
    // An injected failure must not have the call's effect: the streams are still stopped, so the
    // retry is a normal first start.
    EXPECT_FALSE(card.input().state().running);
    EXPECT_EQ(input->StartStreams(), S_OK);
    // The made-up pointer shows that a failing call resets its result to null; otherwise a caller
    // might release garbage.
    DeckLinkString name = reinterpret_cast<DeckLinkString>(1);
    EXPECT_EQ(card.instance()->GetDisplayName(&name), E_FAIL);
    EXPECT_EQ(name, nullptr);
    // The same query twice: the first uses up the injected failure, the second reaches the card.
    EXPECT_FALSE(query<IDeckLinkOutput>(card.instance(), IID_IDeckLinkOutput));
    EXPECT_TRUE(query<IDeckLinkOutput>(card.instance(), IID_IDeckLinkOutput));
    EXPECT_EQ(input->StopStreams(), S_OK);

    // A log line holds the object, the call and its result, and injected failures are logged like
    // real results. Both attempts therefore appear, in the order they were made.
    EXPECT_EQ(driver.log().lines("StartStreams"),
              (std::vector<std::string>{ "card0.input StartStreams() -> E_FAIL", "card0.input StartStreams() -> S_OK" }));
    // Modes and pixel formats are logged as quoted four-character codes, the flags as a number.
    EXPECT_EQ(driver.log().args("EnableVideoInput"), std::vector<std::string>{ "'Hp25', '2vuy', 0" });
    EXPECT_EQ(driver.log().args("QueryInterface", "card0").back(), "IDeckLinkOutput");
}

// ----------------------------------------------------------------------------------------------

TEST_F(FakeDeckLinkTest, ArrivalsAndRemovalsReachTheCallbackInOrderOnTheNotificationThread)
{
    DeckLinkCardConfig a, b;
    a.displayName = "A";
    b.displayName = "B";
    FakeDeckLinkCard& cardA = add(a);
    FakeDeckLinkCard& cardB = add(b);
    // The first object is remembered now because plugging the card in again replaces what
    // instance() returns.
    IDeckLink* firstA = cardA.instance();
    IDeckLink* firstB = cardB.instance();

    auto* callback = new Notifications;
    {
        // The scope makes sure the discovery object is gone before the test drops its own
        // reference to the callback.
        Ref<IDeckLinkDiscovery> discovery(CreateDeckLinkDiscoveryInstance());
        ASSERT_EQ(discovery->InstallDeviceNotifications(callback), S_OK);
        // One discovery object takes one callback at a time; a second installation is refused even
        // for the same callback.
        EXPECT_EQ(discovery->InstallDeviceNotifications(callback), E_ACCESSDENIED);
        driver.unplug(cardA);
        driver.plug(cardA);
        // Notifications come on another thread, so the test has to wait until they are delivered
        // before it reads the records.
        ASSERT_TRUE(driver.waitForNotifications());
        EXPECT_EQ(callback->count(), 2u) << "the API holds the callback";

        const auto events = callback->all();
        ASSERT_EQ(events.size(), 4u);
        // Cards present at installation are announced first, in the order they were added. Then
        // come the removal of A with its old pointer and the arrival of A with its new one, four
        // events in all.
        const struct
        {
            bool arrival;
            IDeckLink* card;
        } expected[] = { { true, firstA }, { true, firstB }, { false, firstA }, { true, cardA.instance() } };
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ(events[i].arrival, expected[i].arrival) << i;
            EXPECT_EQ(events[i].card, expected[i].card) << i;
            EXPECT_EQ(events[i].thread, driver.notificationThreadId()) << i;
        }
        EXPECT_NE(cardA.instance(), firstA) << "a card plugged again is a new object";

        // The iterator lists the present cards in the order they arrived.
        Ref<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
        std::vector<IDeckLink*> listed;
        for (;;)
        {
            IDeckLink* c = nullptr;
            if (iterator->Next(&c) != S_OK)
                break;
            // The iterator gives a reference with each card. Only the address is compared later,
            // so it is dropped at once; the card itself keeps the object alive.
            listed.push_back(c);
            c->Release();
        }
        // A left and came back, so it now stands behind B, although it was added first.
        EXPECT_EQ(listed, (std::vector<IDeckLink*>{ firstB, cardA.instance() }));

        ASSERT_EQ(discovery->UninstallDeviceNotifications(), S_OK);
        // Uninstalling releases the API's reference, so only the one from new is left.
        EXPECT_EQ(callback->count(), 1u);
        driver.unplug(cardB);
        ASSERT_TRUE(driver.waitForNotifications());
        EXPECT_EQ(callback->all().size(), 4u) << "nothing after uninstalling";
    }
    // The last reference: the callback is deleted and in turn releases the cards it kept, among
    // them A's old object. Without this the count in TearDown would be too high.
    callback->Release();
}

TEST_F(FakeDeckLinkTest, UnpluggingStopsTheCardAndItsOldObjectsFail)
{
    FakeDeckLinkCard& card = add();
    auto input = query<IDeckLinkInput>(card.instance(), IID_IDeckLinkInput);
    auto output = query<IDeckLinkOutput>(card.instance(), IID_IDeckLinkOutput);
    // The recorder holds the output only as a pointer, which is good until the Ref above goes out
    // of scope at the end of the test.
    auto* recorder = new OutputRecorder(output.p);
    ASSERT_EQ(input->EnableVideoInput(Hp25, dl::pixelFormat2vuy, 0), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    ASSERT_EQ(output->EnableVideoOutput(Hp25, 0), S_OK);
    ASSERT_EQ(output->SetScheduledFrameCompletionCallback(recorder), S_OK);
    Ref<IDeckLinkMutableVideoFrame> frame;
    ASSERT_EQ(output->CreateVideoFrame(1920, 1080, 3840, dl::pixelFormat2vuy, 0, frame.out()), S_OK);
    // One frame is scheduled at time 0 so that playback has something on screen when the card is
    // pulled.
    ASSERT_EQ(output->ScheduleVideoFrame(frame.p, 0, 1000, 25000), S_OK);
    ASSERT_EQ(output->StartScheduledPlayback(0, 25000, 1.0), S_OK);

    driver.unplug(card);
    // The stop is reported on the playback thread; waiting makes sure the counter has been raised
    // before it is read.
    ASSERT_TRUE(card.output().waitIdle());
    EXPECT_FALSE(card.input().state().running);
    EXPECT_FALSE(card.output().state().playing);
    // Unplugging ends playback with exactly one stop notification, though the application never
    // called StopScheduledPlayback.
    EXPECT_EQ(recorder->stopped.load(), 1);
    EXPECT_EQ(input->StartStreams(), E_FAIL);
    EXPECT_EQ(output->EnableVideoOutput(Hp25, 0), E_FAIL);
    EXPECT_EQ(input->StopStreams(), S_OK) << "clean-up calls still work";
    EXPECT_EQ(output->SetScheduledFrameCompletionCallback(nullptr), S_OK);
    // Clearing the callback worked on the unplugged card and gave back its reference, so an
    // application can still let go of everything.
    EXPECT_EQ(recorder->count(), 1u);
    recorder->Release();
}

// ----------------------------------------------------------------------------------------------

TEST_F(FakeDeckLinkTest, ModesAndSupportFollowTheCard)
{
    DeckLinkCardConfig config;
    config.modes = { Hi50, Hp25, ntsc };
    // The list restricts the input to one pair of mode and format. The output has no list, so it
    // takes each of the card's modes in both 2vuy and BGRA.
    config.inputSupport = std::vector<DeckLinkModeSupport>{ { Hi50, dl::pixelFormat2vuy } };
    FakeDeckLinkCard& card = add(config);
    auto input = query<IDeckLinkInput>(card.instance(), IID_IDeckLinkInput);
    auto output = query<IDeckLinkOutput>(card.instance(), IID_IDeckLinkOutput);

    const struct
    {
        bool input;
        DeckLinkDisplayMode mode;
        DeckLinkPixelFormat format;
        uint32_t support;
    } cases[] = {
        { true, Hi50, dl::pixelFormat2vuy, dl::modeSupported },
        { true, Hi50, dl::pixelFormatBGRA, dl::modeNotSupported },
        { true, Hp25, dl::pixelFormat2vuy, dl::modeNotSupported },
        { false, Hp25, dl::pixelFormat2vuy, dl::modeSupported },
        { false, Hp25, dl::pixelFormatBGRA, dl::modeSupported },
        { false, Hp25, DeckLinkFourCC("v210"), dl::modeNotSupported },
        { false, hp60, dl::pixelFormat2vuy, dl::modeNotSupported }, // not a mode of this card
        { false, DeckLinkFourCC("iunk"), dl::pixelFormat2vuy, dl::modeNotSupported },
    };
    for (const auto& c : cases)
    {
        // A start value that is not one of the expected answers, to show that the call writes the
        // support value in every case.
        uint32_t support = 99;
        Ref<IDeckLinkDisplayMode> mode;
        const HRESULT r = c.input ? input->DoesSupportVideoMode(c.mode, c.format, 0, &support, mode.out())
                                  : output->DoesSupportVideoMode(c.mode, c.format, 0, &support, mode.out());
        // An unsupported combination, or even an unknown mode, is not an error of the call. The
        // answer lies in the support value, and the mode object is given only when it is
        // supported.
        EXPECT_EQ(r, S_OK);
        EXPECT_EQ(support, c.support) << c.mode;
        EXPECT_EQ(bool(mode), c.support == dl::modeSupported) << c.mode;
        if (mode)
        {
            EXPECT_EQ(mode->GetDisplayMode(), c.mode);
        }
    }

    Ref<IDeckLinkDisplayModeIterator> iterator;
    ASSERT_EQ(input->GetDisplayModeIterator(iterator.out()), S_OK);
    struct Seen
    {
        DeckLinkDisplayMode mode;
        int32_t width, height;
        DeckLinkTimeValue duration;
        DeckLinkTimeScale scale;
        DeckLinkFieldDominance field;
    };
    std::vector<Seen> seen;
    for (;;)
    {
        // A fresh Ref in each round releases the mode at the end of it; the values needed are
        // copied into Seen first.
        Ref<IDeckLinkDisplayMode> m;
        if (iterator->Next(m.out()) != S_OK)
            break;
        Seen s{ m->GetDisplayMode(), m->GetWidth(), m->GetHeight(), 0, 0, m->GetFieldDominance() };
        m->GetFrameRate(&s.duration, &s.scale);
        seen.push_back(s);
    }
    ASSERT_EQ(seen.size(), 3u);
    // The order is that of the configuration. The rate is scale divided by duration: 25000/1000 is
    // 25 frames a second, and 30000/1001 is about 29.97. The input lists all three modes although
    // it supports just one of them.
    const Seen expected[] = { { Hi50, 1920, 1080, 1000, 25000, dl::fieldUpperFirst },
                              { Hp25, 1920, 1080, 1000, 25000, dl::fieldProgressive },
                              { ntsc, 720, 486, 1001, 30000, dl::fieldLowerFirst } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(seen[i].mode, expected[i].mode);
        EXPECT_EQ(seen[i].width, expected[i].width);
        EXPECT_EQ(seen[i].height, expected[i].height);
        EXPECT_EQ(seen[i].duration, expected[i].duration);
        EXPECT_EQ(seen[i].scale, expected[i].scale);
        EXPECT_EQ(seen[i].field, expected[i].field);
    }
}

// ----------------------------------------------------------------------------------------------

class CaptureTest : public FakeDeckLinkTest
{
protected:
    // The card is configured through the virtual config(), which works here because SetUp runs
    // after the derived fixture has been built. Calling it from a constructor would miss the
    // override.
    void SetUp() override
    {
        card = &add(config());
        input = query<IDeckLinkInput>(card->instance(), IID_IDeckLinkInput);
        recorder = new InputRecorder;
        ASSERT_EQ(input->SetCallback(recorder), S_OK);
    }
    // The order matters: the streams stop first, then the callback is cleared, then the capture
    // thread is waited for. Only then is it certain that no call still uses the recorder, and its
    // count must be back to 1.
    void TearDown() override
    {
        input->StopStreams();
        input->SetCallback(nullptr);
        card->input().waitIdle();
        EXPECT_EQ(recorder->count(), 1u);
        recorder->Release();
        // Releases the input now, not in the destructor, because the base TearDown counts live
        // objects.
        input.out();
        FakeDeckLinkTest::TearDown();
    }
    virtual DeckLinkCardConfig config() { return {}; }

    FakeDeckLinkCard* card = nullptr;
    Ref<IDeckLinkInput> input;
    InputRecorder* recorder = nullptr;
};

TEST_F(CaptureTest, FramesArriveOnTheCaptureThreadOnlyWhileTheStreamsRun)
{
    card->input().requestFrames(2); // before enabling: dropped
    // Without this wait the two requests could still be queued when the streams start, and would
    // then be delivered instead of dropped.
    ASSERT_TRUE(card->input().waitIdle());
    ASSERT_EQ(input->EnableVideoInput(Hi50, dl::pixelFormat2vuy, 0), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    card->input().requestFrames(3);
    ASSERT_TRUE(card->input().waitIdle());
    ASSERT_EQ(input->PauseStreams(), S_OK);
    card->input().requestFrames(4); // paused: dropped
    ASSERT_TRUE(card->input().waitIdle());

    const auto frames = recorder->received();
    ASSERT_EQ(frames.size(), 3u);
    // The two requests made before enabling and the four made while paused add up to 6; only the
    // three in between were delivered.
    EXPECT_EQ(card->input().framesDropped(), 6u);
    const auto& bars = colourBars();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& f = frames[i];
        EXPECT_EQ(f.width, 1920);
        EXPECT_EQ(f.height, 1080);
        EXPECT_EQ(f.rowBytes, 3840);
        EXPECT_EQ(f.pixelFormat, dl::pixelFormat2vuy);
        EXPECT_EQ(f.flags, dl::frameFlagDefault);
        // The times are 0, 1000 and 2000. The dropped requests take no stream time, so the first
        // frame delivered starts at 0.
        EXPECT_EQ(f.time, DeckLinkTimeValue(i) * 1000) << "stream times step by the frame duration";
        EXPECT_EQ(f.thread, card->input().threadId());
        EXPECT_NE(f.thread, std::this_thread::get_id());
        // Bar 2 (cyan) at column 600, last row.
        const uint8_t* p = f.bytes.data() + size_t(1079) * 3840 + 600 * 2;
        // In 2vuy two pixels share four bytes in the order Cb, Y, Cr, Y. Column 600 is even, so
        // its byte offset of 1200 falls on a Cb. Testing the last row also shows that the frame is
        // filled to its end.
        EXPECT_EQ(p[0], bars[2].cb);
        EXPECT_EQ(p[1], bars[2].y);
        EXPECT_EQ(p[2], bars[2].cr);
    }
    EXPECT_EQ(card->input().frameResults(), std::vector<HRESULT>(3, S_OK));
}

TEST_F(CaptureTest, TheStreamStateMachineRefusesCallsOutOfOrder)
{
    // The steps share one input and depend on the state left by the one before, so their order
    // must not change. Enabling is refused while the streams run but allowed while they are
    // paused; after disabling, starting fails again just as it did at the beginning.
    const struct
    {
        const char* step;
        std::function<HRESULT(IDeckLinkInput*)> call;
        HRESULT expected;
    } steps[] = {
        { "start before enabling", [](IDeckLinkInput* i) { return i->StartStreams(); }, E_FAIL },
        { "enable an unknown mode", [](IDeckLinkInput* i) { return i->EnableVideoInput(DeckLinkFourCC("xxxx"), dl::pixelFormat2vuy, 0); }, E_INVALIDARG },
        { "enable", [](IDeckLinkInput* i) { return i->EnableVideoInput(Hp25, dl::pixelFormatBGRA, 1); }, S_OK },
        { "start", [](IDeckLinkInput* i) { return i->StartStreams(); }, S_OK },
        { "start again", [](IDeckLinkInput* i) { return i->StartStreams(); }, E_ACCESSDENIED },
        { "enable while running", [](IDeckLinkInput* i) { return i->EnableVideoInput(Hi50, dl::pixelFormat2vuy, 1); }, E_ACCESSDENIED },
        { "pause", [](IDeckLinkInput* i) { return i->PauseStreams(); }, S_OK },
        { "enable while paused", [](IDeckLinkInput* i) { return i->EnableVideoInput(Hi50, dl::pixelFormat2vuy, 1); }, S_OK },
        { "flush", [](IDeckLinkInput* i) { return i->FlushStreams(); }, S_OK },
        { "start after pause", [](IDeckLinkInput* i) { return i->StartStreams(); }, S_OK },
        { "stop", [](IDeckLinkInput* i) { return i->StopStreams(); }, S_OK },
        { "disable", [](IDeckLinkInput* i) { return i->DisableVideoInput(); }, S_OK },
        { "start when disabled", [](IDeckLinkInput* i) { return i->StartStreams(); }, E_FAIL },
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.call(input.p), s.expected) << s.step;
}

TEST_F(CaptureTest, FormatDetectionReportsWhatChangedInTheSignal)
{
    // Each signal is compared with the enabled Hi50 in YCbCr. Hi59 is also interlaced, so only the
    // mode differs; Hp25 changes mode and field order; RGB on Hi50 changes the colourspace alone.
    // The last row changes all three.
    const struct
    {
        const char* name;
        DeckLinkDisplayMode mode;
        uint32_t flags;
        uint32_t events;
    } cases[] = {
        { "new interlaced rate", Hi59, dl::detectedYCbCr422, dl::formatChangedDisplayMode },
        { "progressive", Hp25, dl::detectedYCbCr422,
          dl::formatChangedDisplayMode | dl::formatChangedFieldDominance },
        { "RGB 4:4:4", Hi50, dl::detectedRGB444, dl::formatChangedColorspace },
        { "everything", Hp25, dl::detectedRGB444,
          dl::formatChangedDisplayMode | dl::formatChangedFieldDominance | dl::formatChangedColorspace },
    };
    for (const auto& c : cases)
    {
        // Re-enable from inside the callback, as an input that follows the signal does.
        recorder->onChange = [&](const InputRecorder::Change& change) {
            // The pause comes first because enabling is refused while the streams run. Starting
            // again at the end completes the switch.
            EXPECT_EQ(input->PauseStreams(), S_OK);
            // The new pixel format has to fit the reported colourspace, or the input would still
            // differ from the signal after being enabled again.
            const auto format = change.flags == dl::detectedRGB444 ? dl::pixelFormatBGRA : dl::pixelFormat2vuy;
            EXPECT_EQ(input->EnableVideoInput(change.mode, format, dl::inputEnableFormatDetection), S_OK);
            EXPECT_EQ(input->FlushStreams(), S_OK);
            EXPECT_EQ(input->StartStreams(), S_OK);
        };
        // Puts the signal back in step with whatever mode is enabled. Otherwise the signal of the
        // previous case would still be there and raise an event of its own once Hi50 is enabled.
        card->input().followEnabledMode();
        ASSERT_EQ(input->StopStreams(), S_OK);
        ASSERT_EQ(input->EnableVideoInput(Hi50, dl::pixelFormat2vuy, dl::inputEnableFormatDetection), S_OK);
        ASSERT_EQ(input->StartStreams(), S_OK);
        // The recorder collects over all cases, so only the growth from here on belongs to this
        // one.
        const size_t before = recorder->changesSeen().size();
        card->input().setSignal(c.mode, c.flags);
        // The event and the re-enabling inside it must be over before a frame is requested; the
        // flush in the handler would otherwise throw that request away.
        ASSERT_TRUE(card->input().waitIdle());
        card->input().requestFrames(1); // after the event: the input flushed what was waiting
        ASSERT_TRUE(card->input().waitIdle());

        const auto changes = recorder->changesSeen();
        ASSERT_EQ(changes.size(), before + 1) << c.name << ": one event, then the input matches the signal";
        EXPECT_EQ(changes.back().events, c.events) << c.name;
        EXPECT_EQ(changes.back().mode, c.mode) << c.name;
        EXPECT_EQ(changes.back().flags, c.flags) << c.name;
        const auto frames = recorder->received();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().pixelFormat,
                  c.flags == dl::detectedRGB444 ? dl::pixelFormatBGRA : dl::pixelFormat2vuy)
            << c.name << ": the frame after the event comes in the new format";
        EXPECT_EQ(frames.back().flags, dl::frameFlagDefault) << c.name;
    }
    // From here on a reported change would no longer be acted on, so the enabled mode stays Hi50
    // and the foreign signal stays foreign.
    recorder->onChange = nullptr;

    // Without the detection flag the card reports nothing and marks frames of a foreign signal.
    ASSERT_EQ(input->StopStreams(), S_OK);
    ASSERT_EQ(input->EnableVideoInput(Hi50, dl::pixelFormat2vuy, dl::inputDefault), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    const size_t before = recorder->changesSeen().size();
    card->input().setSignal(ntsc, dl::detectedYCbCr422);
    card->input().requestFrames(1);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_EQ(recorder->changesSeen().size(), before);
    // The frame is still delivered, in the enabled format, and only its flag says that the signal
    // does not match.
    EXPECT_EQ(recorder->received().back().flags, dl::frameHasNoInputSource);
}

// The capture fixture with a card that cannot detect formats; only the configuration changes, and
// SetUp picks it up through the virtual call.
class NoDetectionCaptureTest : public CaptureTest
{
    DeckLinkCardConfig config() override
    {
        DeckLinkCardConfig c;
        c.formatDetection = false;
        return c;
    }
};

TEST_F(NoDetectionCaptureTest, ACardWithoutDetectionNeverReportsAChange)
{
    // Asking for detection on such a card is not an error: enabling succeeds and the flag simply
    // has no effect.
    ASSERT_EQ(input->EnableVideoInput(Hi50, dl::pixelFormat2vuy, dl::inputEnableFormatDetection), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    card->input().setSignal(Hp25, dl::detectedRGB444);
    card->input().requestFrames(2);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_TRUE(recorder->changesSeen().empty());
    // The signal differs from the enabled mode, yet both frames arrive.
    EXPECT_EQ(recorder->received().size(), 2u);
}

TEST_F(CaptureTest, PushedFramesArriveAsGivenAndRaisedEventsAsRaised)
{
    ASSERT_EQ(input->EnableVideoInput(Hp25, dl::pixelFormat2vuy, 0), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    // A shape no real mode would give: v210 though 2vuy is enabled, 16 bytes a row, and only 3
    // bytes of content for the 32 the frame holds.
    FakeDeckLinkCapture::FrameShape odd;
    odd.width = 6;
    odd.height = 2;
    odd.rowBytes = 16;
    odd.pixelFormat = DeckLinkFourCC("v210");
    odd.bytes = { 1, 2, 3 };
    card->input().pushFrame(odd);
    // A raised event bypasses the comparison with the signal and arrives even though detection was
    // not requested on enabling.
    card->input().raiseFormatChanged(dl::formatChangedColorspace, Hp25, dl::detectedRGB444);
    ASSERT_TRUE(card->input().waitIdle());

    const auto frames = recorder->received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rowBytes, 16);
    ASSERT_EQ(frames[0].bytes.size(), 32u);
    EXPECT_EQ(frames[0].bytes[2], 3);
    EXPECT_EQ(frames[0].bytes[3], 0) << "the rest of the frame is zero";
    // The recorder refuses v210 with E_FAIL, and the card keeps that answer.
    EXPECT_EQ(card->input().frameResults(), std::vector<HRESULT>{ E_FAIL });
    const auto events = card->input().formatEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].events, dl::formatChangedColorspace);
    EXPECT_EQ(events[0].result, S_OK);
}

TEST_F(CaptureTest, InjectedGetBytesFailureReachesTheFrame)
{
    ASSERT_EQ(input->EnableVideoInput(Hp25, dl::pixelFormat2vuy, 0), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    // The failure applies once and only to frames of card0, so the first of the two frames loses
    // its bytes and the second is normal.
    driver.failures().fail("GetBytes", E_FAIL, 1, "card0.frame");
    card->input().requestFrames(2);
    ASSERT_TRUE(card->input().waitIdle());
    EXPECT_EQ(recorder->received().size(), 1u) << "the recorder skips the frame whose bytes it could not have";
    // A frame counts as delivered once the callback has been called, whatever the callback could
    // do with it.
    EXPECT_EQ(card->input().framesDelivered(), 2u);
}

TEST_F(CaptureTest, ModeRatePacingDeliversFramesOnItsOwn)
{
    // Every poll below copies all recorded frames, which would be slow with the image bytes in
    // them.
    recorder->keepBytes = false;
    card->input().setPacing(FakeDeckLinkCapture::Pacing::modeRate);
    ASSERT_EQ(input->EnableVideoInput(hp60, dl::pixelFormat2vuy, 0), S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);
    // Nobody requests frames here, so the test waits for the card's own pacing and sets only a
    // lower bound; the exact number depends on the machine.
    ASSERT_TRUE(driver.waitUntil([&] { return recorder->received().size() >= 3; }));
    ASSERT_EQ(input->StopStreams(), S_OK);
    const auto frames = recorder->received();
    // At 60 frames a second one step is about 416 units of 1/25000 s, so even rounded times must
    // rise strictly.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].time, frames[i - 1].time);
}

TEST(FakeDeckLinkFrames, FramesOfAnyShapeHoldRowBytesTimesHeightOrNothing)
{
    const uint8_t bytes[5] = { 9, 8, 7, 6, 5 };
    // The size is rowBytes times height and the width plays no part: a row of 2 bytes gives 4
    // bytes for two lines, and a width of -4 changes nothing. Zero or negative heights and rows
    // give no memory, nor does the last case, whose product is 2 to the power of 32.
    const struct
    {
        int32_t width, height, rowBytes;
        size_t expected; // 0: GetBytes fails
    } cases[] = {
        { 4, 2, 8, 16 }, { 4, 2, 2, 4 },  { -4, 2, 8, 16 }, { 4, -2, 8, 0 },
        { 4, 2, -8, 0 }, { 4, 0, 8, 0 },  { 1, 1 << 20, 1 << 12, 0 },
    };
    for (const auto& c : cases)
    {
        Ref<IDeckLinkVideoInputFrame> frame(
            createFakeInputFrame(c.width, c.height, c.rowBytes, dl::pixelFormat2vuy, bytes, sizeof bytes));
        void* data = nullptr;
        const HRESULT r = frame->GetBytes(&data);
        EXPECT_EQ(r == S_OK, c.expected != 0) << c.width << "x" << c.height << " row " << c.rowBytes;
        if (r != S_OK)
            continue;
        const auto* p = static_cast<const uint8_t*>(data);
        EXPECT_EQ(p[0], 9);
        // Checks the last byte of the frame. With 16 bytes it lies beyond the 5 given and must be
        // 0; with 4 bytes the content is cut short and the last one is bytes[3], which is 6.
        EXPECT_EQ(p[c.expected - 1], c.expected > 5 ? 0 : bytes[c.expected - 1]);
    }
}

// ----------------------------------------------------------------------------------------------

class PlaybackTest : public FakeDeckLinkTest
{
protected:
    // The recorder gets the output's bare pointer, so the output member has to be kept until the
    // recorder is gone; TearDown follows that order.
    void SetUp() override
    {
        card = &add();
        output = query<IDeckLinkOutput>(card->instance(), IID_IDeckLinkOutput);
        recorder = new OutputRecorder(output.p);
        ASSERT_EQ(output->SetScheduledFrameCompletionCallback(recorder), S_OK);
    }
    // Frames have up to three holders: the card, the made list and the recorder's free queue.
    // Stopping and waiting settles the card, then the list is released, then the recorder with its
    // queue. Only after that can the number of live frames be 0.
    void TearDown() override
    {
        output->StopScheduledPlayback(0, nullptr, 0);
        card->output().waitIdle();
        // Cleared after the first wait, so flushed frames still reach the recorder and no
        // completion is under way.
        output->SetScheduledFrameCompletionCallback(nullptr);
        output->DisableVideoOutput();
        card->output().waitIdle();
        for (auto* f : made)
            f->Release();
        EXPECT_EQ(recorder->count(), 1u);
        recorder->Release();
        EXPECT_EQ(card->output().liveFrames(), 0);
        output.out();
        FakeDeckLinkTest::TearDown();
    }

    // A 1080 frame whose first byte tells it apart; the test keeps one reference.
    IDeckLinkMutableVideoFrame* frame(uint8_t mark, int32_t width = 1920)
    {
        IDeckLinkMutableVideoFrame* f = nullptr;
        // A 2vuy pixel takes two bytes, so 1920 pixels make a row of 3840 bytes, with no padding.
        EXPECT_EQ(output->CreateVideoFrame(width, 1080, width * 2, dl::pixelFormat2vuy, 0, &f), S_OK);
        void* bytes = nullptr;
        f->GetBytes(&bytes);
        static_cast<uint8_t*>(bytes)[0] = mark;
        // The list owns the reference from CreateVideoFrame, and callers borrow the pointer. Since
        // the frames live until TearDown, no two frames of a test share an address and a pointer
        // identifies a frame.
        made.push_back(f);
        return f;
    }

    FakeDeckLinkCard* card = nullptr;
    Ref<IDeckLinkOutput> output;
    OutputRecorder* recorder = nullptr;
    std::vector<IDeckLinkMutableVideoFrame*> made;
};

// Steps of a playback scenario at 25 fps (duration 1000, scale 25000).
struct Schedule
{
    // Display time of a new frame, in 1/25000 s.
    DeckLinkTimeValue time;
};
struct Advance
{
    // Number of frame periods to move the manual clock; 4 syncs are 4000 units at this rate.
    unsigned syncs;
};
struct Stop
{
};
using Step = std::variant<Schedule, Advance, Stop>;

TEST_F(PlaybackTest, FramesCompleteOnTimeLateDroppedOrFlushedAsTheClockPasses)
{
    struct Expected
    {
        DeckLinkTimeValue displayTime;
        uint32_t result;
        DeckLinkTimeValue streamTime; // at the completion, in 1/25000 s; -1: playback had stopped
    };
    // The frame due at the start time is shown at once and completes when the next sync replaces
    // it, so frame 0 completes at 1000. In the first case 4 syncs complete four frames, while the
    // fifth is still on screen and not in the list. An underrun is a sync that finds no frame to
    // show.
    const struct
    {
        const char* name;
        std::vector<DeckLinkTimeValue> preroll;
        DeckLinkTimeValue start;
        std::vector<Step> steps;
        std::vector<Expected> completions;
        uint64_t underruns;
    } cases[] = {
        { "steady playout: every frame on time, one sync after it was shown",
          { 0, 1000, 2000, 3000, 4000 }, 0, { Advance{ 4 } },
          { { 0, dl::frameCompleted, 1000 }, { 1000, dl::frameCompleted, 2000 }, { 2000, dl::frameCompleted, 3000 },
            { 3000, dl::frameCompleted, 4000 } },
          0 },
        { "a stall: the clock runs on without frames, then a frame one sync behind is shown late",
          { 0, 1000 }, 0, { Advance{ 4 }, Schedule{ 4000 }, Advance{ 2 } },
          { { 0, dl::frameCompleted, 1000 }, { 1000, dl::frameCompleted, 2000 },
            { 4000, dl::frameDisplayedLate, 6000 } },
          3 + 1 },
        { "frames due together: the newest is shown, the older ones dropped",
          { 0, 1000, 2000 }, 2000, { Advance{ 1 } },
          { { 0, dl::frameDropped, 2000 }, { 1000, dl::frameDropped, 2000 }, { 2000, dl::frameCompleted, 3000 } },
          1 },
        { "stopping flushes what is scheduled; the frame on screen keeps its result",
          { 0, 1000, 2000, 3000 }, 0, { Advance{ 1 }, Stop{} },
          { { 0, dl::frameCompleted, 1000 }, { 1000, dl::frameCompleted, -1 }, { 2000, dl::frameFlushed, -1 },
            { 3000, dl::frameFlushed, -1 } },
          0 },
    };
    // Traced for the stall: the syncs at 2000, 3000 and 4000 find no frame, which makes three
    // underruns. The frame for 4000 is scheduled only then, so it is shown at 5000, one sync late.
    // It completes at 6000, where again nothing follows, and that is the fourth.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(output->EnableVideoOutput(Hp25, dl::outputRP188), S_OK);
        // The recorder and the underrun counter run on across the cases, so both are compared with
        // their values at this point.
        const size_t before = recorder->completions().size();
        const uint64_t underrunsBefore = card->output().underruns();
        // Finds the display time from the pointer the callback was given.
        std::map<IDeckLinkVideoFrame*, DeckLinkTimeValue> timeOf;
        auto schedule = [&](DeckLinkTimeValue t) {
            IDeckLinkMutableVideoFrame* f = frame(uint8_t(t / 1000));
            timeOf[f] = t;
            // Inside the lambda a failed assertion leaves only the lambda, not the test.
            ASSERT_EQ(output->ScheduleVideoFrame(f, t, 1000, 25000), S_OK);
        };
        for (auto t : c.preroll)
            schedule(t);
        ASSERT_EQ(output->StartScheduledPlayback(c.start, 25000, 1.0), S_OK);
        // The start is handled on the playback thread. Waiting makes sure the first frame is on
        // screen before the clock is moved or more frames are scheduled.
        ASSERT_TRUE(card->output().waitIdle());
        for (const Step& step : c.steps)
        {
            if (auto* s = std::get_if<Schedule>(&step))
                schedule(s->time);
            else if (auto* a = std::get_if<Advance>(&step))
                ASSERT_TRUE(card->output().advance(a->syncs));
            else
            {
                ASSERT_EQ(output->StopScheduledPlayback(0, nullptr, 0), S_OK);
                ASSERT_TRUE(card->output().waitIdle());
            }
        }
        // Read before the clean-up stop further down, whose own completions for frames still on
        // screen must not be counted for this case.
        const auto all = recorder->completions();
        ASSERT_EQ(all.size() - before, c.completions.size());
        for (size_t i = 0; i < c.completions.size(); ++i)
        {
            const auto& got = all[before + i];
            EXPECT_EQ(timeOf[got.frame], c.completions[i].displayTime) << i;
            EXPECT_EQ(got.result, c.completions[i].result) << i;
            EXPECT_EQ(got.thread, card->output().threadId()) << i;
            if (c.completions[i].streamTime < 0)
            {
                // When the stop completes the remaining frames, playback has already ended and
                // there is no stream time to ask for.
                EXPECT_EQ(got.timeResult, E_ACCESSDENIED) << i;
            }
            else
            {
                EXPECT_EQ(got.streamTime, c.completions[i].streamTime) << i;
            }
        }
        EXPECT_EQ(card->output().underruns() - underrunsBefore, c.underruns);
        // The last case has stopped already; a second stop must still return S_OK.
        ASSERT_EQ(output->StopScheduledPlayback(0, nullptr, 0), S_OK);
        ASSERT_TRUE(card->output().waitIdle());
        ASSERT_EQ(output->DisableVideoOutput(), S_OK);
        ASSERT_TRUE(card->output().waitIdle());
    }
    // One notification for each case, although the last one calls stop twice: a stop without
    // playback is not reported.
    EXPECT_EQ(recorder->stopped.load(), int(std::size(cases)));
}

TEST_F(PlaybackTest, ShownFramesCarryTheirContentAndTheirTimecodeWhenTheOutputSendsRP188)
{
    for (uint32_t flags : { dl::outputRP188, dl::outputDefault })
    {
        const bool rp188 = flags == dl::outputRP188;
        ASSERT_EQ(output->EnableVideoOutput(Hp25, flags), S_OK);
        // The two rounds use different marks, so the second cannot pass with the picture left from
        // the first.
        IDeckLinkMutableVideoFrame* f = frame(rp188 ? 0x5A : 0x5B);
        // The timecode is set in both rounds. Without RP188 on the output the card must show none,
        // although the frame has one.
        ASSERT_EQ(f->SetTimecodeFromComponents(dl::timecodeRP188VITC1, 1, 2, 3, 4, 0), S_OK);
        ASSERT_EQ(output->ScheduleVideoFrame(f, 0, 1000, 25000), S_OK);
        ASSERT_EQ(output->StartScheduledPlayback(0, 25000, 1.0), S_OK);
        ASSERT_TRUE(card->output().waitIdle());

        const auto shown = card->output().shown().back();
        EXPECT_EQ(shown.hasTimecode, rp188);
        EXPECT_EQ(std::vector<int>({ shown.hours, shown.minutes, shown.seconds, shown.frames }),
                  rp188 ? std::vector<int>({ 1, 2, 3, 4 }) : std::vector<int>({ 0, 0, 0, 0 }));
        EXPECT_TRUE(shown.sizeMatchesMode);
        const auto bytes = card->output().lastShownBytes();
        ASSERT_EQ(bytes.size(), 1920u * 2 * 1080);
        EXPECT_EQ(bytes[0], rp188 ? 0x5A : 0x5B);
        // The checksum stored for the shown frame must match its bytes, so tests can compare
        // pictures without keeping all of them.
        EXPECT_EQ(shown.checksum, checksum(bytes.data(), bytes.size()));

        ASSERT_EQ(output->StopScheduledPlayback(0, nullptr, 0), S_OK);
        ASSERT_EQ(output->DisableVideoOutput(), S_OK);
        ASSERT_TRUE(card->output().waitIdle());
    }

    // Any RP188 timecode answers for 'rp18'; a frame without one answers none.
    Ref<IDeckLinkTimecode> timecode;
    // The first frame made belongs to the RP188 round and was given a VITC1 timecode; the query
    // asks for any kind.
    ASSERT_EQ(made.front()->GetTimecode(dl::timecodeRP188Any, timecode.out()), S_OK);
    uint8_t h, m, s, fr;
    ASSERT_EQ(timecode->GetComponents(&h, &m, &s, &fr), S_OK);
    EXPECT_EQ(std::vector<int>({ h, m, s, fr }), std::vector<int>({ 1, 2, 3, 4 }));
    // A new frame has no timecode. Calling out() has released the one held before, so the empty
    // Ref afterwards also shows that the failing call wrote no pointer.
    EXPECT_EQ(frame(1)->GetTimecode(dl::timecodeRP188Any, timecode.out()), E_FAIL);
    EXPECT_FALSE(timecode);
}

TEST_F(PlaybackTest, SchedulingAndFrameCreationRefuseWhatTheCardCannotTake)
{
    IDeckLinkMutableVideoFrame* f = frame(1);
    IDeckLinkMutableVideoFrame* narrow = frame(2, 1280);
    // The steps run in order on one output, and each depends on the state before it. A refused
    // call changes nothing: the narrow frame refused for its time scale of 0 can be scheduled in
    // the next step, and the buffered count is then 2. A frame of another size is accepted and
    // counted as a mismatch.
    const struct
    {
        const char* step;
        std::function<HRESULT()> call;
        HRESULT expected;
    } steps[] = {
        { "schedule before enabling", [&] { return output->ScheduleVideoFrame(f, 0, 1000, 25000); }, E_ACCESSDENIED },
        { "start before enabling", [&] { return output->StartScheduledPlayback(0, 25000, 1.0); }, E_ACCESSDENIED },
        { "enable an unknown mode", [&] { return output->EnableVideoOutput(DeckLinkFourCC("xxxx"), 0); }, E_INVALIDARG },
        { "enable", [&] { return output->EnableVideoOutput(Hp25, 0); }, S_OK },
        { "enable again", [&] { return output->EnableVideoOutput(Hp25, 0); }, E_ACCESSDENIED },
        { "stream time before playback", [&] { DeckLinkTimeValue t; return output->GetScheduledStreamTime(25, &t, nullptr); }, E_ACCESSDENIED },
        { "schedule", [&] { return output->ScheduleVideoFrame(f, 0, 1000, 25000); }, S_OK },
        { "schedule the same frame again", [&] { return output->ScheduleVideoFrame(f, 1000, 1000, 25000); }, E_INVALIDARG },
        { "schedule with time scale 0", [&] { return output->ScheduleVideoFrame(narrow, 0, 1000, 0); }, E_INVALIDARG },
        { "schedule a frame of another size", [&] { return output->ScheduleVideoFrame(narrow, 40, 1, 25); }, S_OK },
        { "buffered count", [&] { uint32_t n = 0; output->GetBufferedVideoFrameCount(&n); return HRESULT(n); }, 2 },
        { "start at speed 0", [&] { return output->StartScheduledPlayback(0, 25000, 0.0); }, E_INVALIDARG },
        { "start", [&] { return output->StartScheduledPlayback(0, 25000, 1.0); }, S_OK },
        { "start again", [&] { return output->StartScheduledPlayback(0, 25000, 1.0); }, E_ACCESSDENIED },
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.call(), s.expected) << s.step;
    EXPECT_EQ(card->output().mismatchedFramesScheduled(), 1u);

    // A row must hold the whole width: 2vuy needs 1920 times 2, or 3840 bytes, so 3839 is one
    // short, and BGRA needs 7680. The last row has a long enough row for its width but would take
    // 2 to the power of 31 bytes in all, and is refused.
    const struct
    {
        int32_t width, height, rowBytes;
        DeckLinkPixelFormat format;
        HRESULT expected;
    } frames[] = {
        { 1920, 1080, 3840, dl::pixelFormat2vuy, S_OK },     { 1920, 1080, 3839, dl::pixelFormat2vuy, E_INVALIDARG },
        { 1920, 1080, 7680, dl::pixelFormatBGRA, S_OK },     { 1920, 1080, 3840, dl::pixelFormatBGRA, E_INVALIDARG },
        { 0, 1080, 3840, dl::pixelFormat2vuy, E_INVALIDARG }, { 1920, 1080, 3840, DeckLinkFourCC("v210"), E_INVALIDARG },
        { 1 << 20, 1 << 10, 1 << 21, dl::pixelFormat2vuy, E_INVALIDARG },
    };
    for (const auto& c : frames)
    {
        // This local hides the fixture's list of the same name; frames created here are released
        // at the end of each round.
        Ref<IDeckLinkMutableVideoFrame> made;
        EXPECT_EQ(output->CreateVideoFrame(c.width, c.height, c.rowBytes, c.format, 0, made.out()), c.expected)
            << c.width << " " << c.rowBytes;
        EXPECT_EQ(bool(made), c.expected == S_OK);
    }
}

TEST_F(PlaybackTest, StreamTimeIsAnsweredInTheScaleAskedFor)
{
    ASSERT_EQ(output->EnableVideoOutput(DeckLinkFourCC("Hp29"), 0), S_OK); // 1001 / 30000
    ASSERT_EQ(output->StartScheduledPlayback(3003, 30000, 1.0), S_OK);
    // No frame is scheduled at all; the clock runs on regardless.
    ASSERT_TRUE(card->output().advance(7));
    // The clock stands at 3003 plus 7 times 1001, which is 10010 units of 1/30000 s. Other scales
    // are rounded down: at 30 it is 10.01 and gives 10, at 1 it is 0.33 and gives 0, and at 2997
    // it is just under 1000 and gives 999.
    const struct
    {
        DeckLinkTimeScale scale;
        DeckLinkTimeValue expected;
    } cases[] = { { 30000, 3003 + 7 * 1001 }, { 30, 10 }, { 1, 0 }, { 2997, 999 }, { 60000, 2 * (3003 + 7 * 1001) } };
    for (const auto& c : cases)
    {
        DeckLinkTimeValue t = -1;
        double speed = 0;
        ASSERT_EQ(output->GetScheduledStreamTime(c.scale, &t, &speed), S_OK);
        EXPECT_EQ(t, c.expected) << c.scale;
        EXPECT_EQ(speed, 1.0);
    }
    DeckLinkTimeValue stoppedAt = -1;
    ASSERT_EQ(output->StopScheduledPlayback(0, &stoppedAt, 30), S_OK);
    // The stop time is converted to the scale passed in, 30 here, with the same rounding.
    EXPECT_EQ(stoppedAt, 10);
}

TEST_F(PlaybackTest, RealTimeAndFullSpeedClocksRunWithoutTheTest)
{
    for (auto clock : { FakeDeckLinkPlayback::Clock::realTime, FakeDeckLinkPlayback::Clock::fullSpeed })
    {
        // Set while no playback is running, before the output is enabled.
        card->output().setClock(clock);
        ASSERT_EQ(output->EnableVideoOutput(hp60, 0), S_OK);
        const size_t before = recorder->completions().size();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(output->ScheduleVideoFrame(frame(uint8_t(i), 1280), i * 1000, 1000, 60000), S_OK);
        ASSERT_EQ(output->StartScheduledPlayback(0, 60000, 1.0), S_OK);
        // Waits for two of the three frames only; the last one may still be on screen or waiting.
        ASSERT_TRUE(driver.waitUntil([&] { return recorder->completions().size() >= before + 2; }));
        ASSERT_EQ(output->StopScheduledPlayback(0, nullptr, 0), S_OK);
        ASSERT_TRUE(card->output().waitIdle());
        ASSERT_EQ(output->DisableVideoOutput(), S_OK);
        // Stopping completes whatever is left, so the total is 3 no matter how far the clock got.
        EXPECT_EQ(recorder->completions().size(), before + 3);
    }
    card->output().setClock(FakeDeckLinkPlayback::Clock::manual);
}

// ----------------------------------------------------------------------------------------------
// Threads: the card's capture and playback threads against an application's own threads.

TEST_F(FakeDeckLinkTest, CaptureAndPlaybackThreadsAgainstApplicationThreads)
{
    FakeDeckLinkCard& card = add();
    auto input = query<IDeckLinkInput>(card.instance(), IID_IDeckLinkInput);
    auto output = query<IDeckLinkOutput>(card.instance(), IID_IDeckLinkOutput);

    // Capture: frames go into a shared buffer that a reader polls; the signal switches to RGB
    // half way and the callback re-enables the input, as a real input would.
    struct Shared
    {
        std::mutex mutex;
        std::vector<uint8_t> latest;
        DeckLinkPixelFormat format = 0;
        uint64_t frames = 0;
    } shared;
    // Replaces the recording of frames with a copy of the first 64 bytes. At full speed the
    // recorder's list would grow without limit, while here only the newest piece and a counter are
    // kept. Format changes still go through the base class.
    class Sink : public InputRecorder
    {
    public:
        Sink(Shared& shared) : shared(shared) {}
        HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket*) override
        {
            void* bytes = nullptr;
            frame->GetBytes(&bytes);
            std::lock_guard<std::mutex> lock(shared.mutex);
            const auto* p = static_cast<const uint8_t*>(bytes);
            shared.latest.assign(p, p + 64);
            shared.format = frame->GetPixelFormat();
            ++shared.frames;
            return S_OK;
        }
        Shared& shared;
    };
    auto* sink = new Sink(shared);
    // Runs on the capture thread while the render and reader threads are busy. It refers to the
    // local input, so the callback has to be cleared before that goes out of scope.
    sink->onChange = [&](const InputRecorder::Change& change) {
        input->PauseStreams();
        input->EnableVideoInput(change.mode,
                                change.flags == dl::detectedRGB444 ? dl::pixelFormatBGRA : dl::pixelFormat2vuy,
                                dl::inputEnableFormatDetection);
        input->FlushStreams();
        input->StartStreams();
    };
    ASSERT_EQ(input->SetCallback(sink), S_OK);
    card.input().setPacing(FakeDeckLinkCapture::Pacing::fullSpeed);
    ASSERT_EQ(input->EnableVideoInput(DeckLinkFourCC("ntsc"), dl::pixelFormat2vuy, dl::inputEnableFormatDetection),
              S_OK);
    ASSERT_EQ(input->StartStreams(), S_OK);

    // Playback: a render thread fills free frames and schedules them; completions return them.
    auto* returns = new OutputRecorder(output.p);
    ASSERT_EQ(output->SetScheduledFrameCompletionCallback(returns), S_OK);
    card.output().setClock(FakeDeckLinkPlayback::Clock::fullSpeed);
    ASSERT_EQ(output->EnableVideoOutput(DeckLinkFourCC("pal "), dl::outputRP188), S_OK);
    for (int i = 0; i < 3; ++i)
    {
        IDeckLinkMutableVideoFrame* f = nullptr;
        ASSERT_EQ(output->CreateVideoFrame(720, 576, 1440, dl::pixelFormat2vuy, 0, &f), S_OK);
        ASSERT_EQ(output->ScheduleVideoFrame(f, i * 1000, 1000, 25000), S_OK);
        // The test gives up its reference straight after scheduling, and the card keeps the frame
        // until it completes. Completion then puts it in the free queue, so the same three frames
        // go round for the whole test.
        f->Release();
    }
    ASSERT_EQ(output->StartScheduledPlayback(0, 25000, 1.0), S_OK);

    std::atomic<bool> done{ false };
    std::thread reader([&] {
        // Volatile keeps the compiler from dropping the loop; the reads of the shared buffer are
        // what this thread is for.
        volatile uint64_t sum = 0;
        while (!done)
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            for (uint8_t b : shared.latest)
                sum = sum + b;
        }
    });
    // Starts at 3 for the frames scheduled before playback, so the render thread adds 197 to reach
    // 200.
    std::atomic<int> scheduled{ 3 };
    std::thread render([&] {
        int64_t next = 3;
        while (scheduled < 200)
        {
            // Null means that all three frames are still scheduled or on screen; the thread yields
            // and asks again.
            IDeckLinkMutableVideoFrame* f = returns->takeFree();
            if (!f)
            {
                std::this_thread::yield();
                continue;
            }
            void* bytes = nullptr;
            f->GetBytes(&bytes);
            std::memset(bytes, int(next & 0xFF), 1440 * 576);
            // Seconds and frames at 25 fps: frame 199 becomes 7 seconds and 24 frames.
            f->SetTimecodeFromComponents(dl::timecodeRP188VITC1, 0, 0, uint8_t(next / 25 % 60), uint8_t(next % 25), 0);
            EXPECT_EQ(output->ScheduleVideoFrame(f, next * 1000, 1000, 25000), S_OK);
            // Gives back the reference that came with takeFree(). The frame may already have
            // completed and be in the queue again, so it must not be touched after this.
            f->Release();
            ++next;
            ++scheduled;
        }
    });
    // Lets a good number of frames through in the first format, so the switch happens in the
    // middle of a running capture.
    ASSERT_TRUE(driver.waitUntil([&] {
        std::lock_guard<std::mutex> lock(shared.mutex);
        return shared.frames >= 100;
    }));
    // The mode stays the same and only the colourspace changes, so exactly one format event is
    // expected at the end.
    card.input().setSignal(DeckLinkFourCC("ntsc"), dl::detectedRGB444);
    ASSERT_TRUE(driver.waitUntil([&] {
        std::lock_guard<std::mutex> lock(shared.mutex);
        return shared.format == dl::pixelFormatBGRA;
    }));
    render.join();
    // Nothing is scheduled any more, though the last frame may still be on screen; the stop
    // completes that one.
    ASSERT_TRUE(driver.waitUntil([&] { return card.output().state().scheduled == 0; }));
    ASSERT_EQ(output->StopScheduledPlayback(0, nullptr, 0), S_OK);
    ASSERT_EQ(input->StopStreams(), S_OK);
    // Both card threads must be idle before the counts are read and the callbacks go away.
    ASSERT_TRUE(card.output().waitIdle());
    ASSERT_TRUE(card.input().waitIdle());
    done = true;
    reader.join();

    // Every frame scheduled completed exactly once, and each was shown or dropped.
    EXPECT_EQ(returns->completions().size(), 200u);
    EXPECT_EQ(card.input().formatEvents().size(), 1u);
    ASSERT_EQ(input->SetCallback(nullptr), S_OK);
    ASSERT_EQ(output->SetScheduledFrameCompletionCallback(nullptr), S_OK);
    ASSERT_EQ(output->DisableVideoOutput(), S_OK);
    // Released after the callbacks were cleared, so these are the last references and both
    // recorders are deleted here, together with the frames in the free queue.
    sink->Release();
    returns->Release();
}

TEST_F(FakeDeckLinkTest, ReferenceCountsHoldUnderConcurrentUse)
{
    FakeDeckLinkCard& card = add();
    IDeckLink* deckLink = card.instance();
    std::vector<std::thread> threads;
    // Four threads run 2000 rounds each on one object. Every round ends with its references
    // balanced, so one lost or doubled update among the 8000 would show in the counts below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
            {
                deckLink->AddRef();
                auto input = query<IDeckLinkInput>(deckLink, IID_IDeckLinkInput);
                // Queried through the input, so references are also taken and dropped through a
                // second interface of the same card.
                auto attributes = query<IDeckLinkAttributes>(input.p, IID_IDeckLinkAttributes);
                deckLink->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    // Only the card's own object is left; all interfaces queried in the threads are gone.
    EXPECT_EQ(driver.liveObjects(), 1);
    // AddRef returns the count including the one just added: two holders plus this call make 3.
    // The Release below takes it back.
    EXPECT_EQ(deckLink->AddRef(), 3u) << "the card and the notifier hold one each";
    deckLink->Release();
}

} // namespace
