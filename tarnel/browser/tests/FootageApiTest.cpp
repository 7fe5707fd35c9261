/*
 * Drives the handling of a download link from the request to the filled dialog against a scripted
 * local server, and calls the answer readers and picture decoders directly for malformed input. A
 * test hands start() a plan that maps request targets to answers, then passes a link to the
 * controller and checks the requests received, the record, the popup and the last error. Endpoints
 * and transfer settings are shared beyond a single test, so TearDown resets both. Tests that
 * change the time-outs do so before they handle a link.
 */
#include "tarnel/browser/tests/FootageServerSupport.h"

#include "qn/app/tests/MalformedUtf8.h"
#include "tarnel/browser/TNDownloadPopupController.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"
#include "testing/ZKTestProcess.h"
#include "core/tests/LogCapture.h"

// The loopback server is tests/data/footage_server.py (ZK_TEST_DATA_DIR).

namespace {

using footagetest::answer;
using footagetest::body;
using footagetest::FootageServer;

// Read with the link's option 7, this leaves options 7 and 3 and drops 9. The first row alone
// carries the name and supplier, and the later rows must not blank them. The slash and the space
// in the name show whether the picture's path is escaped.
const char* const footageAnswer = R"([
  {"supplier": "Nord Films", "supplier_name": "Nord", "name": "Clouds/Rain 1", "description": "d", "vimeo": "v",
   "ffo_id": 7, "format_short": "HD", "encoding": "MOV", "ffi_id": 70},
  {"ffo_id": 7, "format_short": "HD", "encoding": "MP4", "ffi_id": 71},
  {"ffo_id": 3, "format_short": "SD", "encoding": "MOV", "ffi_id": 30},
  {"ffo_id": 9, "format_short": "4K", "encoding": "MOV", "ffi_id": 90}
])";

// A picture with a different colour at every pixel, written as a JPEG of top quality.
juce::MemoryBlock gradientJpeg(int w, int h)
{
    // The false leaves the pixels uncleared, which is fine because the loops set every one.
    juce::Image image(juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y, juce::Colour::fromRGB(juce::uint8(x * 255 / w), juce::uint8(y * 255 / h),
                                                         juce::uint8((x + y) & 0xff)));
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(1.0f);
    jpeg.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// Holds one server, popup and controller per test. The controller refers to the popup, so the
// popup is declared first: it is built earlier and destroyed later.
class FootageApiTest : public ::testing::Test
{
protected:
    // May be called again within a test, as the loops below do: the new server replaces the old
    // one, and its list of requests starts empty. Any extra server argument switches the endpoints
    // to https.
    void start(std::map<std::string, juce::var> plan, std::vector<std::string> extra = {})
    {
        server = std::make_unique<FootageServer>(plan, extra);
        if (!server->ready())
            GTEST_SKIP() << "python3 cannot start the loopback server here";
        pointAt(*server, extra.empty() ? "http" : "https");
    }

    static void pointAt(const FootageServer& s, const char* scheme)
    {
        const std::string base = s.base(scheme);
        tarnel::setFootageEndpoints({ base + "/api.php?endpoint=footage", base + "/api.php?endpoint=filenames",
                                      base + "/gfx/footage/", base + "/shop/download.php" });
    }

    void TearDown() override
    {
        // Without these resets the next test would inherit the address of a server that is gone,
        // or time-outs of a second or two.
        tarnel::setFootageEndpoints({});
        tarnel::setFootageTransferSettings({});
    }

    // "*" answers whatever the plan does not name, so the picture gets a 404 unless a test adds
    // its path. The third file name is an object without a name, which has to come out as an empty
    // text and keep its place.
    static std::map<std::string, juce::var> normalPlan(const std::string& footage)
    {
        return { { "/api.php?endpoint=footage&f_id=12", body(footage) },
                 { "/api.php?endpoint=filenames&f_id=12", body(R"([{"name": "clouds_01"}, {"name": "clouds_02"}, {}])") },
                 { "*", body("nothing here", 404) } };
    }

    std::unique_ptr<FootageServer> server;
    tarnel::DownloadPopup popup;
    tarnel::DownloadPopupController controller{ popup };
    // The link's parts end up as footage id 12, file option 7 and the session "abc" that is sent
    // as the PHPSESSID cookie.
    const juce::String link = "kestrova:download?f_id=12&ffo_id=7&php_sessid=abc";
};

TEST_F(FootageApiTest, RequestsAndAnswer)
{
    start(normalPlan(footageAnswer));
    ASSERT_TRUE(controller.handleDownloadLink(link)) << controller.getLastError();
    const auto requests = server->requests();
    // The order is fixed: footage data, then the picture, whose path is built from that data, then
    // the file names.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].line, "GET /api.php?endpoint=footage&f_id=12 HTTP/1.1");
    EXPECT_EQ(requests[0].header("Cookie"), "PHPSESSID=abc");
    // The slash inside the name travels as %2F, so the name stays one path segment and does not
    // become a folder and a file.
    EXPECT_EQ(requests[1].line, "GET /gfx/footage/Nord%20Films/Clouds%2FRain%201/368/Clouds%2FRain%201.jpg HTTP/1.1");
    // The session goes with the footage request alone; the picture and the file names are fetched
    // without it.
    EXPECT_FALSE(requests[1].has("Cookie"));
    EXPECT_EQ(requests[2].line, "GET /api.php?endpoint=filenames&f_id=12 HTTP/1.1");
    EXPECT_FALSE(requests[2].has("Cookie"));

    const auto record = controller.getFootageData();
    EXPECT_EQ(record.footageId, 12);
    EXPECT_EQ(record.fileOptionId, 7);
    EXPECT_EQ(record.sessionId, "abc");
    EXPECT_EQ(record.supplier, "Nord Films");
    EXPECT_EQ(record.supplierName, "Nord");
    EXPECT_EQ(record.name, "Clouds/Rain 1");
    EXPECT_EQ(record.vimeo, "v");
    ASSERT_EQ(record.fileOptions.size(), 2);
    EXPECT_EQ(record.fileOptions[0].id, 7);
    EXPECT_EQ(record.fileOptions[1].id, 3);
    ASSERT_EQ(record.fileOptions[0].encodings.size(), 2);
    EXPECT_EQ(record.fileOptions[0].encodings[0].name, "MOV");
    EXPECT_EQ(record.fileOptions[0].encodings[1].name, "MP4");
    EXPECT_EQ(record.fileNames, (juce::StringArray{ "clouds_01", "clouds_02", "" }));
    EXPECT_FALSE(record.image.isValid()); // the picture was not found
    EXPECT_EQ(popup.title.getText(), "Download Clouds/Rain 1");
    // Two resolutions for options 7 and 3, and two formats for the MOV and MP4 of the chosen
    // option 7.
    EXPECT_EQ(popup.resolutionBox.getNumItems(), 2);
    EXPECT_EQ(popup.formatBox.getNumItems(), 2);
}

TEST_F(FootageApiTest, EncodingsMergeAndSort)
{
    tarnel::FootageData record;
    record.fileOptionId = 5;
    ASSERT_TRUE(tarnel::readFootageAnswer(R"([{"ffo_id": 5, "format_short": "HD", "encoding": "B", "ffi_id": 2},
        {"ffo_id": 5, "format_short": "other", "encoding": "A", "ffi_id": 1},
        {"ffo_id": 5, "encoding": "B", "ffi_id": 3}])",
                                          record));
    ASSERT_EQ(record.fileOptions.size(), 1);
    const auto& option = record.fileOptions.getReference(0);
    // The first row of an option sets its format; "other" in the second row does not replace it.
    EXPECT_EQ(option.formatShort, "HD");
    ASSERT_EQ(option.encodings.size(), 2);
    EXPECT_EQ(option.encodings[0].name, "A");
    // Encodings come out sorted by name, A before B although B was read first, and the two B rows
    // merge into one encoding with the ids 2 and 3 in reading order.
    EXPECT_EQ(option.encodings[0].fileIds, juce::Array<int>({ 1 }));
    EXPECT_EQ(option.encodings[1].name, "B");
    EXPECT_EQ(option.encodings[1].fileIds, juce::Array<int>({ 2, 3 }));

    // Missing keys read as empty texts and 0; the link's 0 keeps only option 0.
    tarnel::FootageData bare;
    // The first row has no id and "0x" reads as 0, so both fall into option 0, each with file id
    // 0. Option 1 is dropped because the record's own option is 0.
    ASSERT_TRUE(tarnel::readFootageAnswer(R"([{}, {"ffo_id": 1}, {"ffo_id": "0x"}])", bare));
    EXPECT_TRUE(bare.name.isEmpty());
    EXPECT_TRUE(bare.supplier.isEmpty());
    ASSERT_EQ(bare.fileOptions.size(), 1);
    EXPECT_EQ(bare.fileOptions[0].id, 0);
    EXPECT_EQ(bare.fileOptions[0].encodings[0].fileIds, juce::Array<int>({ 0, 0 }));
}

// An answer that is not well-formed UTF-8 is no JSON: refused whole, the record as it was and
// the names none.
TEST_F(FootageApiTest, AnswersThatAreNotWellFormedAreRefused)
{
    for (const qntest::MalformedUtf8& form : qntest::malformedUtf8())
    {
        SCOPED_TRACE(form.what);
        const std::string text = qntest::malformedText(form);
        tarnel::FootageData record;
        // Filled beforehand, so that a reader which wrote the name before it refused the answer
        // would be noticed.
        record.name = "before";
        record.fileOptionId = 7;
        EXPECT_FALSE(tarnel::readFootageAnswer(
            R"([{"name": "Clouds )" + text + R"(", "ffo_id": 7, "format_short": "HD", "encoding": "MOV", "ffi_id": 70}])", record));
        EXPECT_EQ(record.name, "before");
        EXPECT_TRUE(record.fileOptions.isEmpty());
        juce::StringArray names{ "old" };
        EXPECT_FALSE(tarnel::readFileNamesAnswer(R"([{"name": "clouds_)" + text + R"("}])", names));
        // The two readers differ on failure: the record keeps what it held, while the list of
        // names is emptied.
        EXPECT_TRUE(names.isEmpty());
    }
    // Cut short at the very end of the answer.
    tarnel::FootageData record;
    // 0xE2 opens a sequence of three bytes and only two are there. The array in front of them is
    // complete and well formed.
    EXPECT_FALSE(tarnel::readFootageAnswer("[{\"ffo_id\": 7}]\xE2\x82", record));
}

TEST_F(FootageApiTest, EmptyArraySucceedsAndOthersKeepThePreviousRecord)
{
    // The silent server of f_id=4 is given up after one second without data, which keeps the test
    // short.
    tarnel::FootageTransferSettings quick;
    quick.connectTimeout = std::chrono::milliseconds(5000);
    quick.stallTimeout = std::chrono::milliseconds(1000);
    tarnel::setFootageTransferSettings(quick);
    // Id 5 passes through /r1 to /r6, six redirects, one more than is followed. Id 6 enters at /r2
    // and reaches /r6 with its fifth. The 5 MiB of brackets for id 3 have to fail on their size,
    // before their nesting matters.
    std::map<std::string, juce::var> plan{
        { "/api.php?endpoint=footage&f_id=1", body("[]") },
        { "/api.php?endpoint=footage&f_id=2", body(R"({"name": "object"})") },
        { "/api.php?endpoint=footage&f_id=3", answer({ { "repeat", juce::Array<juce::var>{ juce::var("["), juce::var(5 * 1024 * 1024) } } }) },
        { "/api.php?endpoint=footage&f_id=4", answer({ { "silent", true } }) },
        { "/api.php?endpoint=footage&f_id=5", answer({ { "redirect", "/r1" } }) },
        { "/r1", answer({ { "redirect", "/r2" } }) },
        { "/r2", answer({ { "redirect", "/r3" } }) },
        { "/r3", answer({ { "redirect", "/r4" } }) },
        { "/r4", answer({ { "redirect", "/r5" } }) },
        { "/r5", answer({ { "redirect", "/r6" } }) },
        { "/r6", body("[]") },
        { "/api.php?endpoint=footage&f_id=6", answer({ { "redirect", "/r2" } }) },
        { "/api.php?endpoint=footage&f_id=7", body("[]", 500) },
    };
    start(plan);
    ASSERT_TRUE(controller.handleDownloadLink("kestrova:download?f_id=1"));
    // An empty array is a success with an empty name, so the title ends after "Download ".
    EXPECT_EQ(popup.title.getText(), "Download ");
    EXPECT_EQ(popup.resolutionBox.getNumItems(), 0);
    EXPECT_EQ(popup.resolutionBox.getSelectedId(), 0);
    EXPECT_EQ(popup.formatBox.getSelectedId(), 0);
    EXPECT_EQ(server->requests().size(), 1u); // no picture, no names for an empty answer
    // Five redirects are followed.
    ASSERT_TRUE(controller.handleDownloadLink("kestrova:download?f_id=6&php_sessid=keep")) << controller.getLastError();
    // This becomes the record that the failing links below must leave untouched.
    EXPECT_EQ(controller.getFootageData().footageId, 6);

    struct Case
    {
        int id;
        const char* why;
    };
    // Each text has to appear in the last error, so a link that fails for some other reason does
    // not pass.
    for (const Case& c : { Case{ 2, "no JSON array" }, Case{ 3, "bytes" }, Case{ 4, "no answer" }, Case{ 5, "redirect" },
                           Case{ 7, "500" } })
    {
        SCOPED_TRACE(c.id);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(controller.handleDownloadLink("kestrova:download?f_id=" + juce::String(c.id)));
        EXPECT_NE(controller.getLastError().find(c.why), std::string::npos) << controller.getLastError();
        EXPECT_EQ(controller.getFootageData().footageId, 6);
        EXPECT_EQ(controller.getFootageData().sessionId, "keep");
        // A loose bound that catches a hang, not slowness.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    }
}

TEST_F(FootageApiTest, PicturesAreCentreCrops)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> banner, image;
    };
    // The offsets are half of what is left over, rounded down: (1000 - 343) / 2 = 328 and (500 -
    // 94) / 2 = 203. A side smaller than the crop is kept whole, so the 200 x 100 picture gives a
    // banner 200 wide from x = 0, y = 3, and an image that is the entire picture.
    const Case cases[] = {
        { 1000, 500, { 328, 203, 343, 94 }, { 356, 161, 288, 177 } },
        { 200, 100, { 0, 3, 200, 94 }, { 0, 0, 200, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.w);
        const juce::MemoryBlock jpeg = gradientJpeg(c.w, c.h);
        int w = 0, h = 0;
        ASSERT_TRUE(qn::readPictureSize(jpeg.getData(), jpeg.getSize(), w, h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // JPEG changes colours slightly, so the crops are compared with a plain decoding of the
        // same bytes and not with the gradient they came from.
        const juce::Image decoded = juce::ImageFileFormat::loadFrom(jpeg.getData(), jpeg.getSize());
        const juce::Image picture = tarnel::decodeFootagePicture(jpeg.getData(), jpeg.getSize());
        ASSERT_TRUE(picture.isValid());
        const auto banner = tarnel::centreCrop(picture, 343, 94);
        const auto image = tarnel::centreCrop(picture, 288, 177);
        EXPECT_EQ(banner.getBounds().getWidth(), c.banner.getWidth());
        EXPECT_EQ(banner.getBounds().getHeight(), c.banner.getHeight());
        EXPECT_EQ(image.getWidth(), c.image.getWidth());
        EXPECT_EQ(image.getHeight(), c.image.getHeight());
        // Two opposite corners and a point between them: with a gradient underneath, a crop that
        // is shifted shows up as different colours.
        for (const auto& [crop, area] : { std::pair{ banner, c.banner }, std::pair{ image, c.image } })
            for (const auto& p : { juce::Point<int>(0, 0), juce::Point<int>(area.getWidth() - 1, area.getHeight() - 1),
                                   juce::Point<int>(area.getWidth() / 2, 7) })
                EXPECT_EQ(crop.getPixelAt(p.x, p.y), decoded.getPixelAt(area.getX() + p.x, area.getY() + p.y));
    }

    // The same through the link: the served picture.
    const juce::File jpegFile = juce::File::createTempFile(".jpg");
    const juce::MemoryBlock jpeg = gradientJpeg(1000, 500);
    jpegFile.replaceWithData(jpeg.getData(), jpeg.getSize());
    auto plan = normalPlan(footageAnswer);
    // The key has to match the request's escaped path exactly; otherwise "*" would answer with a
    // 404.
    plan["/gfx/footage/Nord%20Films/Clouds%2FRain%201/368/Clouds%2FRain%201.jpg"] =
        answer({ { "body_file", jpegFile.getFullPathName() } });
    start(plan);
    ASSERT_TRUE(controller.handleDownloadLink(link));
    // The server reads the file by its path, so it can go only after the link has been handled.
    jpegFile.deleteFile();
    const auto record = controller.getFootageData();
    const juce::Image decoded = juce::ImageFileFormat::loadFrom(jpeg.getData(), jpeg.getSize());
    ASSERT_EQ(record.banner.getWidth(), 343);
    ASSERT_EQ(record.image.getHeight(), 177);
    // The crop's offset plus the point: 328 + 10 and 203 + 10 for the banner, 356 + 10 and 161 +
    // 10 for the image.
    EXPECT_EQ(record.banner.getPixelAt(10, 10), decoded.getPixelAt(338, 213));
    EXPECT_EQ(record.image.getPixelAt(10, 10), decoded.getPixelAt(366, 171));
}

TEST_F(FootageApiTest, PictureSizeFromHeadersOnly)
{
    // A PNG header that claims 60000 x 60000 and nothing after it.
    std::vector<uint8_t> png{ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0xea, 0x60, 0, 0, 0xea, 0x60, 8, 6, 0, 0, 0, 0, 0, 0, 0 };
    // The header stores its sizes with the high byte first: 0xea60 is 60000. The size can be read
    // from it, yet decoding must give no picture; at 4 bytes a pixel it would fill 14.4 GB.
    int w = 0, h = 0;
    ASSERT_TRUE(qn::readPictureSize(png.data(), png.size(), w, h));
    EXPECT_EQ(w, 60000);
    EXPECT_EQ(h, 60000);
    EXPECT_FALSE(tarnel::decodeFootagePicture(png.data(), png.size()).isValid());

    // GIF stores its sizes with the low byte first: 0x20, 0x03 is 0x0320 = 800, and 0x58, 0x02 is
    // 600. These ten bytes are enough to read them.
    const std::vector<uint8_t> gif{ 'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02 };
    ASSERT_TRUE(qn::readPictureSize(gif.data(), gif.size(), w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // A frame taller than the screen its header declares is refused, not allocated.
    const juce::File seed = juce::File(ZK_SOURCE_DIR).getChildFile("fuzz/corpus/picture_size/gif-code-table-overrun");
    juce::MemoryBlock crafted;
    // An ASSERT, because with a missing file the empty data would be refused as well and the check
    // below would prove nothing.
    ASSERT_TRUE(seed.loadFileAsData(crafted));
    EXPECT_FALSE(tarnel::decodeFootagePicture(crafted.getData(), crafted.getSize()).isValid());
    // Cut short, unknown, or a JPEG whose image data comes before any frame header.
    const std::vector<uint8_t> cut{ 0x89, 'P', 'N', 'G' };
    const std::vector<uint8_t> text{ 'h', 'e', 'l', 'l', 'o' };
    // A start marker, one four-byte segment to step over, then the start-of-scan marker. The
    // search has to stop there, since no frame header has given a size.
    const std::vector<uint8_t> jpegNoFrame{ 0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xda, 0, 2 };
    for (const auto* bytes : { &cut, &text, &jpegNoFrame })
        EXPECT_FALSE(qn::readPictureSize(bytes->data(), bytes->size(), w, h));
    // No data at all is a plain false, even with a null pointer.
    EXPECT_FALSE(qn::readPictureSize(nullptr, 0, w, h));
}

TEST_F(FootageApiTest, CookieStaysOnItsHost)
{
    // A second server running at the same time, so it has an address of its own. Its empty array
    // ends the link's work without a picture or names, which leaves exactly one request on each
    // server.
    FootageServer other({ { "*", body("[]") } });
    if (!other.ready())
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    start({ { "/api.php?endpoint=footage&f_id=12",
              answer({ { "redirect", juce::String(other.base() + "/api.php?endpoint=footage&f_id=12") } }) } });
    ASSERT_TRUE(controller.handleDownloadLink(link)) << controller.getLastError();
    const auto first = server->requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].header("Cookie"), "PHPSESSID=abc");
    const auto second = other.requests();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].line, "GET /api.php?endpoint=footage&f_id=12 HTTP/1.1");
    // The redirect repeats the same path and query, so the missing cookie comes from the change of
    // server and from nothing else.
    EXPECT_FALSE(second[0].has("Cookie"));
}

TEST_F(FootageApiTest, HostileAnswersFailClearly)
{
    tarnel::FootageTransferSettings quick;
    quick.stallTimeout = std::chrono::milliseconds(2000);
    tarnel::setFootageTransferSettings(quick);
    // Well-formed JSON, 10000 arrays inside one another: it must be refused for its depth, not for
    // its syntax.
    std::string deep(10000, '[');
    deep += std::string(10000, ']');
    struct Case
    {
        const char* what;
        juce::var reply;
        const char* why;
    };
    // The two endless or oversized kinds differ: one announces 10 GiB up front, the other sends
    // chunks and announces no length, so the limit has to hold against both the header and the
    // bytes that arrive. The cut answer announces the full 17 bytes of its body but does not
    // deliver them.
    const Case cases[] = {
        { "invalid JSON", body("[{\"name\": }"), "no JSON array" },
        { "nested 10000 deep", body(deep), "too deep" },
        { "a string of 5 MiB", answer({ { "repeat", juce::Array<juce::var>{ juce::var("a"), juce::var(5 * 1024 * 1024) } } }), "bytes" },
        { "10 GiB announced", answer({ { "huge_length", true } }), "bytes" },
        { "cut mid-way", answer({ { "body", "[{\"name\": \"cut\"}]" }, { "cut", 5 }, { "length", 17 } }), "" },
        { "chunked without end", answer({ { "chunked_forever", true } }), "bytes" },
        { "redirect to file:", answer({ { "redirect", "file:///etc/passwd" } }), "" },
        { "redirect to ftp:", answer({ { "redirect", "ftp://127.0.0.1/x" } }), "" },
        { "redirect loop", answer({ { "redirect", "/api.php?endpoint=footage&f_id=12" } }), "" },
        { "header line of 1 MiB", answer({ { "long_header", 1024 * 1024 } }), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh server for each case, so the count of requests below belongs to this case alone.
        start({ { "/api.php?endpoint=footage&f_id=12", c.reply } });
        tarnel::FootageData previous = controller.getFootageData();
        EXPECT_FALSE(controller.handleDownloadLink(link));
        EXPECT_FALSE(controller.getLastError().empty());
        EXPECT_NE(controller.getLastError().find(c.why), std::string::npos) << controller.getLastError();
        EXPECT_EQ(controller.getFootageData().footageId, previous.footageId);
        // The first request and five followed redirects make six, so a loop that is not stopped
        // goes past this bound.
        EXPECT_LE(server->requests().size(), 7u);
    }
}

// The depth check reads strings as JUCE's parser does: a quote of the other kind inside a string,
// or an escaped one, hides no brackets from it. The refused rows would make the parser recurse
// tens of thousands of frames deep, past any thread's stack.
TEST_F(FootageApiTest, NestingIsMeasuredAsTheParserReadsIt)
{
    const auto repeat = [](const std::string& text, size_t n) {
        std::string out;
        out.reserve(text.size() * n);
        for (size_t i = 0; i < n; ++i)
            out += text;
        return out;
    };
    struct Case
    {
        const char* what;
        std::string body;
        // What the depth check alone says; read is what both answer readers must return for the
        // same text.
        bool within;
        bool read;
    };
    // In the first row a check that knew only double quotes would take the quote inside '"' as the
    // start of a string and skip the brackets after it. In the fourth, the text holds two
    // backslashes, an escaped one, so the next quote does end the string. Leading closers must not
    // push the count below zero, or 1000 of them would cancel 1000 openers. The last two rows put
    // the limit between 64 and 65.
    const Case cases[] = {
        { "single-quoted double quote, then 50,000 [", "['\"'," + repeat("[", 50000), false, false },
        { "double-quoted single quote, then 50,000 [", "[\"'\"," + repeat("[", 50000), false, false },
        { "escaped single quote, then 50,000 [", "['\\'', " + repeat("[", 50000), false, false },
        { "escaped backslash ends the string", "['\\\\', " + repeat("[", 50000), false, false },
        { "200,000 plain [", repeat("[", 200000), false, false },
        { "30,000 objects", "[" + repeat("{\"a\":", 30000), false, false },
        { "closers first do not buy depth", repeat("]", 1000) + repeat("[", 1000), false, false },
        { "brackets inside single quotes", "['" + repeat("[", 1000) + "']", true, true },
        { "brackets inside double quotes", "[\"" + repeat("{", 1000) + "\"]", true, true },
        { "64 deep", repeat("[", 64) + repeat("]", 64), true, true },
        { "65 deep", repeat("[", 65) + repeat("]", 65), false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tarnel::isJsonDepthWithin(c.body, tarnel::maxAnswerDepth), c.within);
        tarnel::FootageData record;
        // The readers get the same text even where the check refused it, so they must make the
        // check themselves before parsing.
        EXPECT_EQ(tarnel::readFootageAnswer(c.body, record), c.read);
        juce::StringArray names;
        EXPECT_EQ(tarnel::readFileNamesAnswer(c.body, names), c.read);
    }
}

// Each of a link's three requests ends at the total time-out, however slowly the server
// trickles: all of them block the message thread. Without it, 300 bytes at 2 a second took
// 150 s, and the stall guard never fired.
TEST_F(FootageApiTest, TricklingServerIsCutAtTheTotalTimeOut)
{
    tarnel::FootageTransferSettings quick;
    quick.totalTimeout = std::chrono::milliseconds(2000);
    tarnel::setFootageTransferSettings(quick);
    // 300 spaces and then an empty array, sent slowly. Leading spaces are valid JSON, so the
    // answer would be accepted if it were waited for; data keeps arriving, so only the total time
    // can end it.
    const juce::var trickle = answer({ { "trickle", juce::Array<juce::var>{ juce::var(std::string(300, ' ') + "[]"), juce::var(2) } } });
    const std::string picture = "/gfx/footage/Nord%20Films/Clouds%2FRain%201/368/Clouds%2FRain%201.jpg";
    struct Case
    {
        const char* what;
        std::string target;
        // Without the footage data the link fails. A picture or file names that do not come are
        // logged, and the link still succeeds.
        bool linkSucceeds;
    };
    const Case cases[] = {
        { "footage", "/api.php?endpoint=footage&f_id=12", false },
        { "picture", picture, true },
        { "file names", "/api.php?endpoint=filenames&f_id=12", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto plan = normalPlan(footageAnswer);
        // One target trickles per round, while the others answer at once, so the cut can be put
        // down to that request.
        plan[c.target] = trickle;
        start(plan);
        zktest::LogCapture log;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(controller.handleDownloadLink(link), c.linkSucceeds) << controller.getLastError();
        // Far above the 2 s limit to allow for slow machines, and far below the time the whole
        // answer would need.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        const std::string cut = "no answer within 2000 ms";
        if (c.linkSucceeds)
            EXPECT_TRUE(log.containsText(cut));
        else
            EXPECT_NE(controller.getLastError().find(cut), std::string::npos) << controller.getLastError();
    }
    // The record of the last round: its names were cut off, and its plan has no picture.
    const auto record = controller.getFootageData();
    EXPECT_FALSE(record.image.isValid());
    EXPECT_TRUE(record.fileNames.isEmpty());
}

// The supplier and the name each go into the picture's path as one segment: none may climb out
// of the image folder on the server, however it is written.
TEST_F(FootageApiTest, SegmentsThatLeaveTheirFolderAreRefused)
{
    struct Case
    {
        const char* supplier;
        const char* name;
        bool safe;
    };
    // A slash is allowed as long as no part between slashes is empty, "." or "..", so "Clouds/Rain
    // 1" passes while "Nord/" and "a/../b" do not. Three dots are an ordinary name. A backslash
    // counts as a separator, and %2e and %2F are read as the dot and slash they stand for, in
    // either case of letters.
    const Case cases[] = {
        { "Nord Films", "Clouds/Rain 1", true },
        { "...", "a.b", true },
        { "..", "Clouds", false },
        { ".", "Clouds", false },
        { "", "Clouds", false },
        { "Nord", "", false },
        { "../../.bashrc", "x", false },
        { "a/../b", "x", false },
        { "a\\..", "x", false },
        { "Nord/", "x", false },
        { "%2e%2E", "x", false },
        { "..%2F..%2F.bashrc", "x", false },
        { "Nord", "..", false },
    };
    // URLs are built here and not fetched, so the image folder's address is the one that matters.
    tarnel::setFootageEndpoints({ "", "", "https://shop.invalid/gfx/footage/", "" });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.supplier) + " | " + c.name);
        tarnel::FootageData record;
        record.supplier = c.supplier;
        record.name = c.name;
        EXPECT_EQ(tarnel::isSafePathSegment(c.supplier) && tarnel::isSafePathSegment(c.name), c.safe);
        // A refused segment gives an empty URL, which callers take as "no picture".
        EXPECT_EQ(tarnel::getThumbnailUrl(record).empty(), !c.safe) << tarnel::getThumbnailUrl(record);
    }

    // Through a link: the answer's supplier climbs, so no picture is asked for and the link
    // still opens the dialog.
    auto plan = normalPlan(R"([{"supplier": "../..", "name": ".bashrc", "ffo_id": 7, "format_short": "HD",
                               "encoding": "MOV", "ffi_id": 70}])");
    start(plan);
    zktest::LogCapture log;
    ASSERT_TRUE(controller.handleDownloadLink(link)) << controller.getLastError();
    // The names are still asked for; what must not appear is a request below the image folder.
    for (const auto& request : server->requests())
        EXPECT_EQ(request.line.find("/gfx/"), std::string::npos) << request.line;
    EXPECT_TRUE(log.containsText("no path segment"));
}

// GIF pictures decode like PNG and JPEG ones; crafted ones are refused without reading or
// writing outside the loader's tables.
TEST_F(FootageApiTest, GifPicturesDecodeAndCraftedOnesAreRefused)
{
    // Four quadrants of colours that a GIF's palette holds exactly.
    const juce::Colour quadrants[] = { juce::Colours::red, juce::Colour(0xff00ff00), juce::Colours::blue,
                                       juce::Colours::white };
    // 400 x 200 in four equal parts. The index adds 2 for the lower half and 1 for the right half:
    // (390, 10) gives 1, the green one.
    juce::Image source(juce::Image::RGB, 400, 200, true);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            source.setPixelAt(x, y, quadrants[(y >= 100 ? 2 : 0) + (x >= 200 ? 1 : 0)]);
    const auto folder = qntest::makeTemporaryFolder("footage-gif");
    const juce::File png = folder.getChildFile("quadrants.png");
    const juce::File gif = folder.getChildFile("quadrants.gif");
    {
        // The stream lives in its own block, so it is flushed and closed before ffmpeg opens the
        // file.
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(source, out));
    }
    const auto made = zk::testing::run({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                         png.getFullPathName().toStdString(), gif.getFullPathName().toStdString() });
    if (made.status != 0 || !gif.existsAsFile())
    {
        // Skipping returns from the test, so the folder has to be removed first.
        folder.deleteRecursively();
        GTEST_SKIP() << "the ffmpeg tool cannot write a GIF here";
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE(gif.loadFileAsData(bytes));
    // The bytes are in memory by now; removing the folder here means that a failed ASSERT further
    // down leaves nothing behind.
    folder.deleteRecursively();
    const juce::Image picture = tarnel::decodeFootagePicture(bytes.getData(), bytes.getSize());
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 400);
    EXPECT_EQ(picture.getHeight(), 200);
    // A point near each corner, and the two that touch diagonally at the centre: (199, 99) is
    // still red and (200, 100) already white, so a shift by one pixel shows.
    for (const auto& p : { juce::Point<int>(10, 10), juce::Point<int>(390, 10), juce::Point<int>(10, 190),
                           juce::Point<int>(390, 190), juce::Point<int>(199, 99), juce::Point<int>(200, 100) })
    {
        const juce::Colour want = quadrants[(p.y >= 100 ? 2 : 0) + (p.x >= 200 ? 1 : 0)];
        const juce::Colour got = picture.getPixelAt(p.x, p.y);
        // The three channel differences together may reach 12, which leaves room for rounding in
        // the conversion to a palette but not for a wrong quadrant.
        EXPECT_LE(std::abs(got.getRed() - want.getRed()) + std::abs(got.getGreen() - want.getGreen()) +
                      std::abs(got.getBlue() - want.getBlue()),
                  12)
            << p.x << "," << p.y << " " << got.toDisplayString(false);
    }
    const auto crop = tarnel::centreCrop(picture, 288, 177);
    EXPECT_EQ(crop.getWidth(), 288);

    // A 4 x 3 screen with a two-colour palette, then one frame: its descriptor and its code size
    // byte, then the rest.
    const auto crafted = [](int frameWidth, int frameHeight, int codeSize, std::vector<uint8_t> rest) {
        // The signature, the screen of 4 x 3, a flag byte for a global palette of two colours, two
        // zero bytes, then black and white. The comma opens the frame's descriptor, and the four
        // zeros after it place the frame at the top left.
        std::vector<uint8_t> b{ 'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ',', 0, 0, 0, 0 };
        // Low byte first, as GIF has it: 40000 is 0x9c40 and is written as 0x40, 0x9c.
        b.push_back(uint8_t(frameWidth));
        b.push_back(uint8_t(frameWidth >> 8));
        b.push_back(uint8_t(frameHeight));
        b.push_back(uint8_t(frameHeight >> 8));
        // No palette of the frame's own and no interlacing.
        b.push_back(0);
        b.push_back(uint8_t(codeSize));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
    };
    // The rest holds data blocks, each led by its length, then a 0 that ends them and the closing
    // ';'. A frame larger than the screen or without rows, or a code size out of range, gives no
    // picture. Faults inside the codes, or data that ends early, still give one.
    const Case cases[] = {
        { "frame taller than the screen", crafted(4, 40000, 2, { 2, 0x44, 0x01, 0, ';' }), false },
        { "frame wider than the screen", crafted(65535, 3, 2, { 2, 0x44, 0x01, 0, ';' }), false },
        { "frame of no rows", crafted(4, 0, 2, { 0, ';' }), false },
        { "code size 12", crafted(4, 3, 12, { 4, 0xff, 0xff, 0xff, 0xff, 0, ';' }), false },
        { "code size 255", crafted(4, 3, 255, { 4, 0xff, 0xff, 0xff, 0xff, 0, ';' }), false },
        { "codes past the palette", crafted(4, 3, 8, { 4, 0xff, 0xff, 0xff, 0xff, 0, ';' }), true },
        { "ends inside the codes", crafted(4, 3, 2, {}), true },
        { "block longer than the data", crafted(4, 3, 2, { 200, 0x44 }), true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::Image image = tarnel::decodeFootagePicture(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(image.isValid(), c.valid);
        if (image.isValid())
        {
            // Codes that break off do not shrink the picture: it keeps the 4 x 3 that the header
            // declares.
            EXPECT_EQ(image.getWidth(), 4);
            EXPECT_EQ(image.getHeight(), 3);
        }
    }
}

} // namespace
