// Conversion settings: the element default settings write, byte for byte; a table of documents
// read from outside and what each must give (damaged ones included); the frame rate through
// writing and reading; the choice tables and texts; equality; destination folders; and the codec
// info a codec hands out, down to a real TLX frame.

#include "qn/conversion/QNConversionSettings.h"

#include "codec/tlx/ZKTlxFrame.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/xml/ZKXmlUtils.h"
#include "tarnel/coreext/ZKVideoCodecInfoTJPEG.h"
#include "video/formats/ZKCompressor.h"
#include "video/formats/ZKDecompressor.h"
#include "video/formats/ZKVideoCodecSettings.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qn::ConversionSettings;

// The node is turned into text while the pool is still alive, so the caller gets a plain string
// and no pointer into the pool. A null node becomes an empty string, which then fails the
// comparison with the expected text instead of crashing.
std::string writeToString(ConversionSettings& settings)
{
    auto pool = std::make_unique<zk::XmlPool>();
    const zk::XmlNode* node = settings.writeState(*pool, true);
    return node ? zk::XmlUtils::nodeToString(node) : std::string();
}

// Counts the settings' updates by kind.
struct Updates
{
    // The callback captures this and the delegate is handed over by address, so an Updates object
    // must stay where it was built; a copy's callback would still count into the first object. Any
    // kind of update other than Loaded counts as changed.
    explicit Updates(ConversionSettings& settings)
        : delegate([this](ConversionSettings::Update u) { (u == ConversionSettings::Loaded ? loaded : changed)++; },
                   zk::TTM_IMMEDIATE)
    {
        settings.update.attachDelegate(&delegate);
    }
    int loaded = 0;
    int changed = 0;
    // Declared after the counters, so both are zero before the delegate exists.
    zk::Delegate<ConversionSettings::Update> delegate;
};

TEST(ConversionSettings, DefaultsWriteTheGoldenElement)
{
    ConversionSettings settings;
    const std::string text = writeToString(settings);
    // Optional items that are unset (bit rate, key-frame offset, frame rate, size, the audio
    // numbers) leave no attribute or element behind. XML names are case-sensitive, so "name" and
    // "Name" are two different attributes and the element is still well formed.
    EXPECT_EQ(text, "<Conversion name=\"Conversion\" Name=\"TLX 3 Normal Quality No Alpha\" Codec=\"TLX 3\" "
                    "Format=\"Normal Quality, No Alpha\" AutoSize=\"Fit\" CustomSize=\"0\" AudioEnabled=\"1\">\n"
                    "\t<OutputPath Type=\"0\"/>\n"
                    "</Conversion>\n");

    // An independent parser takes it.
    char path[] = "/tmp/zk_conversion_XXXXXX";
    // mkstemp fills in the X's in place, which is why path is a writable array and not a pointer
    // to a literal. Only the unique name is needed, so the descriptor is closed and the file
    // opened again as a stream.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before xmllint opens it.
    std::ofstream(path) << text;
    // Needs xmllint on the machine. A failed EXPECT lets the test go on, so the file is still
    // removed below.
    EXPECT_TRUE(zk::testing::succeeds({ "xmllint", "--noout", path }));
    std::remove(path);
}

// Every item written, and read back into fresh settings as it was.
TEST(ConversionSettings, EveryItemWritesAndReadsBack)
{
    ConversionSettings settings;
    // The codec goes first because setCodec clears the frame rate, key-frame offset and bit rate
    // when the codec does not take them; called later it would wipe values set here.
    settings.setCodec("TLX 4");
    // Index 4 is a position in the list, not an id: TLX 4's fifth format is the UV map, whose id
    // is 6.
    settings.format = settings.getCodec()->getFormats()[4];
    settings.name = "Web & <More>";
    settings.bitrate = 0.8;
    settings.keyFrameOffset = ConversionSettings::KeyFrameTwice;
    settings.autoSize = zk::AutoSize_Stretch;
    settings.customSize = true;
    settings.size = ConversionSettings::Size{ 1280, 720 };
    settings.frameRate = zk::FrameRate(25, 1);
    settings.audioEnabled = false;
    settings.sampleRate = 48000.0;
    settings.bitDepth = 24ul;
    settings.channels = 2ul;
    settings.outputPath = std::string("/out/folder");
    const std::string text = writeToString(settings);
    // The bit rate is written with enough digits to show that the double nearest to 0.8 is not
    // exactly 0.8. The frame rate 25/1 is packed as 25 * 65536 + 1 = 1638401. The path type is the
    // index of the chosen alternative, 2 for an explicit folder, and the markup characters in the
    // name are escaped.
    EXPECT_EQ(text, "<Conversion name=\"Conversion\" Name=\"Web &amp; &lt;More&gt;\" Codec=\"TLX 4\" Format=\"UV Map\" "
                    "Bitrate=\"0.80000000000000004441\" KeyFrameOffset=\"x2\" AutoSize=\"Stretch\" CustomSize=\"1\" "
                    "FrameRate=\"1638401\" AudioEnabled=\"0\" SampleRate=\"48000\" BitDepth=\"24\" Channels=\"2\">\n"
                    "\t<Size Width=\"1280\" Height=\"720\"/>\n"
                    "\t<OutputPath Type=\"2\" Path=\"/out/folder\"/>\n"
                    "</Conversion>\n");

    ConversionSettings copy;
    ASSERT_TRUE(zk::XmlUtils::loadXmlFromString(text, copy));
    EXPECT_TRUE(copy == settings);
    // Name and key-frame offset take no part in operator==, so the comparison above would pass
    // even if they were lost; they need checks of their own.
    EXPECT_EQ(copy.name, settings.name);
    EXPECT_EQ(copy.keyFrameOffset, settings.keyFrameOffset);
    // The expected text is the first one with the stretch from " Bitrate" up to " KeyFrameOffset"
    // cut out, so the bit rate may be the only thing lost on the way.
    EXPECT_EQ(writeToString(copy), text.substr(0, text.find(" Bitrate")) + text.substr(text.find(" KeyFrameOffset")))
        << "the reader leaves the bit rate as the codec wants it";
}

// One document and what reading it must leave in fresh settings. The check runs for documents that
// fail to load too, where it shows that the settings were left alone.
struct ReadCase
{
    const char* name;
    std::string document;
    std::function<void(const ConversionSettings&)> check;
    // Loaded updates expected: one for a document that is taken, even with odd values in it, and 0
    // for one that is refused as a whole.
    int loaded = 1;
};

// Both arguments are pasted in as raw XML, so a caller has to escape special characters itself.
// Empty attributes only leave a space before the bracket, which XML allows.
std::string element(const std::string& attributes, const std::string& children = std::string())
{
    return "<Conversion name=\"Conversion\" " + attributes + ">" + children + "</Conversion>";
}

// Equality ignores the name, so it is checked separately. The other lines spell out the default
// values, which a comparison with a second default object alone would not pin down.
void expectDefaults(const ConversionSettings& s)
{
    const ConversionSettings defaults;
    EXPECT_TRUE(s == defaults);
    EXPECT_EQ(s.name, ConversionSettings::defaultName);
    EXPECT_EQ(s.getCodec()->getName(), "TLX 3");
    EXPECT_EQ(s.format.id, 0);
    EXPECT_FALSE(s.size);
    EXPECT_FALSE(s.frameRate);
}

TEST(ConversionSettings, ReadsDocumentsFromOutside)
{
    using S = const ConversionSettings&;
    // Most rows damage or omit a single item, so a failure points at one reading rule. A bad value
    // falls back by itself and does not make the whole document fail; only broken XML, a wrong
    // root or an empty text does that.
    const ReadCase cases[] = {
        { "TLX 4 with the UV map", element("Codec=\"TLX 4\" Format=\"UV Map\""),
          [](S s) {
              EXPECT_EQ(s.getCodec()->getName(), "TLX 4");
              EXPECT_EQ(s.format.id, 6);
              EXPECT_EQ(s.format.name, "UV Map");
              EXPECT_FALSE(s.format.hasAlpha);
          } },
        { "Motion JPEG lacks the UV map", element("Codec=\"Motion JPEG\" Format=\"UV Map\""),
          [](S s) {
              EXPECT_EQ(s.getCodec()->getName(), "Motion JPEG");
              // A format the codec lacks is replaced by the codec's own first format, not by the
              // one the default codec would use.
              EXPECT_EQ(s.format.name, "Normal Quality");
              EXPECT_EQ(s.format.id, 0);
          } },
        { "unknown codec", element("Codec=\"TLX 9\" Format=\"High Quality, With Alpha\""),
          [](S s) {
              EXPECT_EQ(s.getCodec()->getName(), "TLX 3");
              // The format is looked up in the codec that was fallen back to. TLX 3 has this
              // format as id 3, so it survives although the codec's name was not recognised.
              EXPECT_EQ(s.format.id, 3);
              EXPECT_TRUE(s.format.hasAlpha);
          } },
        { "no codec, no format", element("Name=\"N\""),
          [](S s) {
              EXPECT_EQ(s.getCodec()->getName(), "TLX 3");
              EXPECT_EQ(s.format.id, 0);
          } },
        { "size without height", element("", "<Size Width=\"640\"/>"),
          [](S s) {
              ASSERT_TRUE(s.size);
              // Width and height fall back separately: the 640 is kept and only the missing height
              // becomes 1080.
              EXPECT_EQ(s.size->width, 640);
              EXPECT_EQ(s.size->height, 1080);
          } },
        { "size with words and nothing", element("", "<Size Width=\"wide\" Height=\"-4\"/>"),
          [](S s) {
              ASSERT_TRUE(s.size);
              // Text that is no number and a negative number both count as missing, but the
              // element itself is there, so a size is set, made of the two fallbacks 1920 and
              // 1080.
              EXPECT_EQ(s.size->width, 1920);
              EXPECT_EQ(s.size->height, 1080);
          } },
        { "no size element", element("CustomSize=\"1\""),
          [](S s) {
              // The flag and the size are independent: CustomSize="1" alone does not make up a
              // size.
              EXPECT_FALSE(s.size);
              EXPECT_TRUE(s.customSize);
          } },
        { "packed 30000/1001", element("FrameRate=\"1966081001\""),
          [](S s) { EXPECT_EQ(s.frameRate, zk::FrameRate(30000, 1001)); } },
        { "a rate without frames", element("FrameRate=\"0\""), [](S s) { EXPECT_FALSE(s.frameRate); } },
        { "a rate without end", element("FrameRate=\"65536\""), [](S s) { EXPECT_FALSE(s.frameRate); } },
        { "a negative rate", element("FrameRate=\"-1\""), [](S s) { EXPECT_FALSE(s.frameRate); } },
        { "unknown key-frame text", element("KeyFrameOffset=\"x3\""),
          [](S s) { EXPECT_EQ(s.keyFrameOffset, ConversionSettings::KeyFrameHalf); } },
        { "key-frame text", element("KeyFrameOffset=\"Every Frame\""),
          [](S s) { EXPECT_EQ(s.keyFrameOffset, ConversionSettings::KeyFrameEveryFrame); } },
        { "scaling in other case", element("AutoSize=\"fill\""),
          [](S s) { EXPECT_EQ(s.autoSize, zk::AutoSize_Fit); } },
        { "scaling Undefined", element("AutoSize=\"Undefined\""),
          [](S s) { EXPECT_EQ(s.autoSize, zk::AutoSize_Fit); } },
        { "scaling Stretch", element("AutoSize=\"Stretch\""),
          [](S s) { EXPECT_EQ(s.autoSize, zk::AutoSize_Stretch); } },
        { "path type without path", element("", "<OutputPath Type=\"2\"/>"),
          [](S s) { EXPECT_EQ(s.outputPath.index(), 0u); } },
        { "path type with path", element("", "<OutputPath Type=\"2\" Path=\"/x\"/>"),
          [](S s) { EXPECT_EQ(s.outputPath, ConversionSettings::OutputPath(std::string("/x"))); } },
        { "preset folder", element("", "<OutputPath Type=\"1\"/>"),
          [](S s) { EXPECT_EQ(s.outputPath.index(), 1u); } },
        { "unknown path type", element("", "<OutputPath Type=\"7\" Path=\"/x\"/>"),
          [](S s) { EXPECT_EQ(s.outputPath.index(), 0u); } },
        { "no name, no audio flag", element("Codec=\"TLX 3\""),
          [](S s) {
              // A loaded document without a name gives "Undefined", not the default name. That is
              // why the row with the codec "42" writes the default name out, as expectDefaults
              // would fail without it.
              EXPECT_EQ(s.name, "Undefined");
              EXPECT_TRUE(s.audioEnabled);
          } },
        { "audio off, numbers that are none", element("AudioEnabled=\"0\" SampleRate=\"nan\" BitDepth=\"-16\" Channels=\"x\""),
          [](S s) {
              EXPECT_FALSE(s.audioEnabled);
              // Values that are no usable number leave the options empty. A NaN let through would
              // also make the settings unequal to themselves, since NaN compares unequal to
              // everything.
              EXPECT_FALSE(s.sampleRate);
              EXPECT_FALSE(s.bitDepth);
              EXPECT_FALSE(s.channels);
          } },
        { "audio numbers", element("SampleRate=\"44100\" BitDepth=\"16\" Channels=\"6\""),
          [](S s) {
              EXPECT_EQ(s.sampleRate, 44100.0);
              EXPECT_EQ(s.bitDepth, 16ul);
              EXPECT_EQ(s.channels, 6ul);
          } },
        { "codec holding a number", element("Name=\"TLX 3 Normal Quality No Alpha\" Codec=\"42\""), expectDefaults },
        { "truncated document", "<Conversion name=\"Conversion\" Codec=\"TLX 4\" Format=\"UV", expectDefaults, 0 },
        { "root of another name", "<Other Codec=\"TLX 4\" Format=\"UV Map\"/>", expectDefaults, 0 },
        { "empty document", "", expectDefaults, 0 },
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConversionSettings settings;
        // Attached before loading, so that updates sent during the read are counted.
        Updates updates(settings);
        // The returned success flag is dropped on purpose of the check here: refused documents
        // must not throw, and the count of Loaded updates below tells whether a document was
        // taken.
        EXPECT_NO_THROW(zk::XmlUtils::loadXmlFromString(c.document, settings));
        c.check(settings);
        EXPECT_EQ(updates.loaded, c.loaded);
        // Reading reports itself once as Loaded and not as a series of single changes.
        EXPECT_EQ(updates.changed, 0);
    }
}

// Settings read over settings that held other values: what a document leaves out is cleared or
// kept as the format says.
TEST(ConversionSettings, ReadingOverOtherSettings)
{
    // The starting values differ from the defaults, so the checks can tell an item that was kept
    // from one that was cleared or set back to its default.
    ConversionSettings settings;
    settings.size = ConversionSettings::Size{ 640, 480 };
    settings.frameRate = zk::FrameRate(24, 1);
    settings.sampleRate = 96000.0;
    settings.customSize = true;
    settings.autoSize = zk::AutoSize_Fill;
    settings.outputPath = std::string("/kept");
    settings.audioEnabled = false;
    // OutputPath is present but has no Type, which leaves the earlier folder in place. An unknown
    // Type behaves differently and gives the first alternative, as the table of outside documents
    // shows.
    ASSERT_TRUE(zk::XmlUtils::loadXmlFromString(element("Codec=\"TLX 3\"", "<OutputPath/>"), settings));
    EXPECT_FALSE(settings.size);
    EXPECT_FALSE(settings.frameRate);
    EXPECT_FALSE(settings.sampleRate);
    EXPECT_TRUE(settings.customSize) << "kept when missing";
    EXPECT_EQ(settings.autoSize, zk::AutoSize_Fill) << "kept when missing";
    EXPECT_EQ(settings.outputPath, ConversionSettings::OutputPath(std::string("/kept")));
    // Unlike the custom-size flag, a missing audio flag does not keep the old value: it was false
    // before and comes back true.
    EXPECT_TRUE(settings.audioEnabled) << "missing means on";
}

// A rate as written and as read back: packed after reducing, the choice table's rates as they
// always packed, rates past 16 bits in the engine's "numerator/denominator" instead of an alias,
// and rates without frames left out with an error.
TEST(ConversionSettings, FrameRatesWriteWithoutAliasing)
{
    // Packing keeps the denominator in the low 16 bits, so larger numbers would turn into other
    // rates. In 32 bits 70000/1 would come back as 4464/1, since 70000 - 65536 = 4464, and 1/65536
    // would carry into the numerator and read as 2/0. 60000/2002 does fit after reducing to
    // 30000/1001.
    const struct
    {
        zk::FrameRate rate;
        const char* written; // nullptr: no "FrameRate"
        zk::optional<zk::FrameRate> readBack;
    } cases[] = {
        { zk::FrameRate(30000, 1001), "1966081001", zk::FrameRate(30000, 1001) },
        { zk::FrameRate(60000, 2002), "1966081001", zk::FrameRate(30000, 1001) },
        { zk::FrameRate(120000, 1001), "120000/1001", zk::FrameRate(120000, 1001) },
        { zk::FrameRate(240000, 2002), "120000/1001", zk::FrameRate(120000, 1001) },
        { zk::FrameRate(70000, 1), "70000/1", zk::FrameRate(70000, 1) },
        { zk::FrameRate(1, 65536), "1/65536", zk::FrameRate(1, 65536) },
        { zk::FrameRate(0, 0), nullptr, std::nullopt },
        { zk::FrameRate(25, 0), nullptr, std::nullopt },
        { zk::FrameRate(0, 1), nullptr, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate.numerator) + "/" + std::to_string(c.rate.denominator));
        ConversionSettings settings;
        settings.frameRate = c.rate;
        // The pool is declared in the loop body so that it is still there when the node is
        // searched and read back below.
        auto pool = std::make_unique<zk::XmlPool>();
        const zk::XmlNode* node = settings.writeState(*pool, true);
        ASSERT_NE(node, nullptr);
        const zk::optional<std::string> written = zk::readFirstAttribute(node, "FrameRate");
        // The attribute must be absent for a rate without frames or without a denominator; an
        // empty or zero text would not do.
        if (c.written)
            EXPECT_EQ(written, std::string(c.written));
        else
            EXPECT_FALSE(written);
        ConversionSettings copy;
        copy.readState(node, false);
        EXPECT_EQ(copy.frameRate, c.readBack);
    }
    // Every rate of the choice table packs as it always did.
    for (const auto& choice : ConversionSettings::getFrameRateChoices())
    {
        // The table's first entry is empty, meaning no rate chosen, and has nothing to pack.
        if (!choice)
            continue;
        ConversionSettings settings;
        settings.frameRate = *choice;
        auto pool = std::make_unique<zk::XmlPool>();
        const zk::XmlNode* node = settings.writeState(*pool, true);
        // The table's rates are already in lowest terms, so the plain formula matches what is
        // written after reducing. 2997/125, for example, gives 2997 * 65536 + 125 = 196411517. The
        // u suffix keeps the arithmetic unsigned.
        EXPECT_EQ(zk::readFirstAttribute(node, "FrameRate"),
                  std::to_string(choice->numerator * 65536u + choice->denominator));
    }
}

TEST(ConversionSettings, ChoiceTablesAndTexts)
{
    // Each codec is flattened into one string of name, extension and "id:name" pairs, with "+a"
    // for alpha, so one comparison covers contents and order. Order matters because the first
    // format is the fallback, and TLX 4's ids jump from 3 to 6.
    std::vector<std::string> codecs;
    for (const auto& codec : ConversionSettings::getCodecs())
    {
        std::string formats;
        for (const auto& f : codec->getFormats())
            formats += " " + std::to_string(f.id) + ":" + f.name + (f.hasAlpha ? "+a" : "");
        codecs.push_back(codec->getName() + codec->getExtension() + formats);
    }
    EXPECT_EQ(codecs, (std::vector<std::string>{
                          "TLX 3.mov 0:Normal Quality, No Alpha 1:Normal Quality, With Alpha+a 2:High Quality, No "
                          "Alpha 3:High Quality, With Alpha+a",
                          "TLX 4.mov 0:Normal Quality, No Alpha 1:Normal Quality, With Alpha+a 2:High Quality, No "
                          "Alpha 3:High Quality, With Alpha+a 6:UV Map",
                          "Motion JPEG.mov 0:Normal Quality",
                      }));
    EXPECT_EQ(ConversionSettings::getDefaultCodec().getName(), "TLX 3");
    // The default codec is an object of its own, not the table's first entry, so codecs have to be
    // matched by name and not by address.
    EXPECT_NE(&ConversionSettings::getDefaultCodec(), ConversionSettings::getCodecs()[0].get());

    std::string rates;
    for (const auto& r : ConversionSettings::getFrameRateChoices())
        rates += (r ? std::to_string(r->numerator) + "/" + std::to_string(r->denominator) : std::string("-")) + " ";
    EXPECT_EQ(rates, "- 5/1 7/1 10/1 12/1 15/1 20/1 25/2 2997/125 24/1 25/1 2997/100 30/1 50/1 2997/50 60/1 ");

    std::string sizes;
    for (const auto& s : ConversionSettings::getSizeChoices())
        sizes += (s ? std::to_string(s->width) + "x" + std::to_string(s->height) : std::string("-")) + " ";
    EXPECT_EQ(sizes, "- 640x480 1024x768 1280x720 1920x1080 1920x1200 3840x1080 5760x1080 3840x2160 7680x4320 ");

    std::string keyFrames;
    // std::to_string gives six decimals, as in "0.125000"; the first five characters, "0.125", are
    // enough to tell the spacings apart.
    for (const auto k : ConversionSettings::getKeyFrameOffsetChoices())
        keyFrames += ConversionSettings::keyFrameOffsetToString(k) + "=" +
                     std::to_string(ConversionSettings::keyFrameOffsetToSpacing(k)).substr(0, 5) + " ";
    EXPECT_EQ(keyFrames, "Every Frame=0.000 1/8=0.125 1/4=0.250 1/2=0.500 1/1=1.000 x2=2.000 x4=4.000 ");
    // A value outside the enum has two different fallbacks: its text is that of "Every Frame",
    // while its spacing is 0.5, that of 1/2.
    const auto nine = ConversionSettings::KeyFrameOffset(9);
    EXPECT_EQ(ConversionSettings::keyFrameOffsetToString(nine), "Every Frame");
    EXPECT_EQ(ConversionSettings::keyFrameOffsetToSpacing(nine), 0.5);
    // Each text must lead back to its own value, otherwise a written offset would be read as
    // another one.
    for (const auto k : ConversionSettings::getKeyFrameOffsetChoices())
        EXPECT_EQ(ConversionSettings::keyFrameOffsetFromString(ConversionSettings::keyFrameOffsetToString(k)), k);

    std::string scaling;
    for (const auto a : ConversionSettings::getAutoSizeChoices())
        scaling += ConversionSettings::autoSizeToString(a) + " ";
    EXPECT_EQ(scaling, "Fit Fill Stretch ");
    // This text is for values without a name only; the reader does not accept it as a scaling and
    // falls back to Fit.
    EXPECT_EQ(ConversionSettings::autoSizeToString(zk::AutoSize(0)), "Undefined");

    std::string audio;
    for (const auto& r : ConversionSettings::getSampleRateChoices())
        audio += (r ? std::to_string(int(*r)) : std::string("-")) + " ";
    for (const auto& b : ConversionSettings::getBitDepthChoices())
        audio += (b ? std::to_string(*b) : std::string("-")) + " ";
    EXPECT_EQ(audio, "- 44100 48000 88200 96000 - 16 24 32 ");

    const struct
    {
        zk::FrameRate rate;
        // The text is for display and loses precision: 2997/125 is 23.976 and shows as "24", while
        // 2997/50 is 59.94 and shows as "59.9". It cannot be turned back into the exact rate.
        const char* text;
    } texts[] = { { zk::FrameRate(2997, 125), "24" },
                  { zk::FrameRate(2997, 100), "30" },
                  { zk::FrameRate(2997, 50), "59.9" },
                  { zk::FrameRate(25, 2), "12.5" },
                  { zk::FrameRate(30000, 1001), "30" },
                  { zk::FrameRate(120, 1), "120" } };
    for (const auto& t : texts)
        EXPECT_EQ(ConversionSettings::frameRateToString(t.rate), t.text);
}

TEST(ConversionSettings, SetCodecKeepsTheFormatWhereItCan)
{
    ConversionSettings settings;
    Updates updates(settings);
    settings.format = settings.getCodec()->getFormats()[3];
    settings.setCodec("TLX 4");
    EXPECT_EQ(settings.format.id, 3) << "TLX 4 has it too";
    // The UV map exists in TLX 4 alone, so the change to Motion JPEG has to drop it for that
    // codec's first format.
    settings.format = settings.getCodec()->getFormats()[4];
    settings.setCodec("Motion JPEG");
    EXPECT_EQ(settings.format.name, "Normal Quality");
    settings.frameRate = zk::FrameRate(25, 1);
    settings.keyFrameOffset = ConversionSettings::KeyFrameWhole;
    settings.bitrate = 0.5;
    // An unknown name selects TLX 3 instead of leaving the old codec, and goes through the same
    // clearing of items the codec does not take.
    settings.setCodec("no such codec");
    EXPECT_EQ(settings.getCodec()->getName(), "TLX 3");
    EXPECT_EQ(settings.format.id, 0);
    EXPECT_FALSE(settings.frameRate) << "no codec here takes a frame rate";
    EXPECT_FALSE(settings.keyFrameOffset);
    EXPECT_FALSE(settings.bitrate);
    EXPECT_EQ(updates.changed + updates.loaded, 0) << "changers emit, setCodec does not";

    // By format: the first codec that has it; the format itself is left alone.
    const ConversionSettings::Codec::Format uvMap{ 6, "UV Map", false };
    settings.setCodecForFormat(uvMap);
    EXPECT_EQ(settings.getCodec()->getName(), "TLX 4");
    // Still the id left by the earlier setCodec: codec and format can disagree after this call
    // until the caller sets the format.
    EXPECT_EQ(settings.format.id, 0);
    // TLX 3 comes earlier and also has an id 0, but under another name, so the id alone is not
    // enough for a match.
    settings.setCodecForFormat({ 0, "Normal Quality", false });
    EXPECT_EQ(settings.getCodec()->getName(), "Motion JPEG");
    // The name fits Motion JPEG but the id does not. With no codec matching on both, the default
    // TLX 3 is taken.
    settings.setCodecForFormat({ 6, "Normal Quality", false });
    EXPECT_EQ(settings.getCodec()->getName(), "TLX 3");
}

TEST(ConversionSettings, Equality)
{
    const struct
    {
        const char* name;
        std::function<void(ConversionSettings&)> change;
        // Whether the settings still count as equal after the change. The trimmed flag is ignored
        // while the trim range counts, and two explicit folders differ by their text.
        bool equal;
    } cases[] = {
        { "nothing", [](ConversionSettings&) {}, true },
        { "name", [](ConversionSettings& s) { s.name = "Other"; }, true },
        { "key-frame offset", [](ConversionSettings& s) { s.keyFrameOffset = ConversionSettings::KeyFrameTwice; }, true },
        { "bit rate", [](ConversionSettings& s) { s.bitrate = 0.3; }, true },
        { "trimmed", [](ConversionSettings& s) { s.trimmed = true; }, true },
        { "output file name", [](ConversionSettings& s) { s.outputFileName = "x.mov"; }, true },
        { "codec", [](ConversionSettings& s) { s.setCodec("TLX 4"); }, false },
        { "format", [](ConversionSettings& s) { s.format = s.getCodec()->getFormats()[1]; }, false },
        { "trim range", [](ConversionSettings& s) { s.trimRange = zk::ValueRange<double>(0, 10); }, false },
        { "size", [](ConversionSettings& s) { s.size = ConversionSettings::Size{ 1, 2 }; }, false },
        { "custom size", [](ConversionSettings& s) { s.customSize = true; }, false },
        { "scaling", [](ConversionSettings& s) { s.autoSize = zk::AutoSize_Fill; }, false },
        { "frame rate", [](ConversionSettings& s) { s.frameRate = zk::FrameRate(25, 1); }, false },
        { "audio", [](ConversionSettings& s) { s.audioEnabled = false; }, false },
        { "sample rate", [](ConversionSettings& s) { s.sampleRate = 48000.0; }, false },
        { "bit depth", [](ConversionSettings& s) { s.bitDepth = 16ul; }, false },
        { "channels", [](ConversionSettings& s) { s.channels = 2ul; }, false },
        { "output rule", [](ConversionSettings& s) { s.outputPath = ConversionSettings::PresetSubDirectory{}; }, false },
        { "output path", [](ConversionSettings& s) { s.outputPath = std::string("/b"); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Separately made codecs of one name; both sides with a path so that only its text differs.
        ConversionSettings a, b;
        if (std::string(c.name) == "output path")
            a.outputPath = std::string("/a");
        c.change(b);
        // The pointers differ in each row, so the rows expected to be equal show that operator==
        // does not compare codec addresses.
        EXPECT_NE(a.getCodec(), b.getCodec());
        EXPECT_EQ(a == b, c.equal);
        // Checked in both directions, and against operator!=, so the operators cannot drift apart.
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a != b, !c.equal);
    }
}

TEST(ConversionSettings, OutputDirectory)
{
    const zk::File source("/a/b/c.mov");
    const struct
    {
        const char* name;
        ConversionSettings::OutputPath rule;
        const char* source;
        const char* expected;
    } cases[] = {
        { "Web", ConversionSettings::SameAsSource{}, "/a/b/c.mov", "/a/b" },
        { "Web", ConversionSettings::PresetSubDirectory{}, "/a/b/c.mov", "/a/b/Web" },
        // A folder whose name looks like a file's is still the folder.
        { "Web", ConversionSettings::PresetSubDirectory{}, "/a/b.d/c.mov", "/a/b.d/Web" },
        // A name that would climb out stays beside the source.
        { "../x", ConversionSettings::PresetSubDirectory{}, "/a/b/c.mov", "/a/b" },
        { "..", ConversionSettings::PresetSubDirectory{}, "/a/b/c.mov", "/a/b" },
        { "Web", std::string("/elsewhere/out"), "/a/b/c.mov", "/elsewhere/out" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.source + " " + std::to_string(c.rule.index()));
        ConversionSettings settings;
        // PresetSubDirectory uses the preset's name as the folder name, so the name has to be set
        // before the directory is asked for.
        settings.name = c.name;
        settings.outputPath = c.rule;
        const std::string path = settings.getOutputDirectory(zk::File(c.source)).getFullPath();
        // A trailing slash is accepted, since both spellings mean the same folder.
        EXPECT_TRUE(path == c.expected || path == std::string(c.expected) + "/") << path;
    }
}

// The codec info of each codec and format; for TLX 3's high-quality format the entry's own
// compressor writes a frame the engine's reader takes for that type.
TEST(ConversionSettings, CodecInfoOfTheChosenFormat)
{
    for (const auto& codec : ConversionSettings::getCodecs())
        for (const auto& format : codec->getFormats())
        {
            SCOPED_TRACE(codec->getName() + " " + format.name);
            std::unique_ptr<zk::VideoCodecInfo> info = codec->createCodecInfo(format);
            ASSERT_NE(info, nullptr);
            if (auto* tlx = dynamic_cast<zk::VideoCodecInfoTLXBase*>(info.get()))
            {
                // The format's id is passed on as the codec's own format type, so renumbering the
                // ids in the choice table would change what gets encoded.
                EXPECT_EQ(tlx->getFormatType(), format.id);
                EXPECT_EQ(info->getIdentifier(), codec->getName() == "TLX 3" ? 1 : 2);
            }
            else
            {
                EXPECT_NE(dynamic_cast<zk::VideoCodecInfoTJPEG*>(info.get()), nullptr);
                EXPECT_EQ(info->getDescription(), "Turbo Photo JPEG");
                EXPECT_EQ(info->getFourCC(), zk::CodecFourCC('j', 'p', 'e', 'g'));
            }
        }
    // A format id the entry does not offer leaves its default.
    std::unique_ptr<zk::VideoCodecInfo> odd = qn::TLX3().createCodecInfo({ 42, "Odd", false });
    // The cast to a reference throws std::bad_cast if the info is of another kind, so a wrong type
    // fails the test here instead of passing a null pointer on.
    EXPECT_EQ(dynamic_cast<zk::VideoCodecInfoTLXBase&>(*odd).getFormatType(), zk::VideoCodecInfoTLXBase::kDefaultFormatType);

    const qn::TLX3 tlx3;
    std::unique_ptr<zk::VideoCodecInfo> info = tlx3.createCodecInfo(tlx3.getFormats()[2]);
    constexpr int width = 64, height = 48;
    // The info stays owned by the test and is declared before the settings, so it outlives them.
    zk::VideoCodecSettings settings(width, height, zk::FrameRate(25, 1), info.get());
    std::unique_ptr<zk::Compressor> compressor = settings.createCompressor();
    ASSERT_NE(compressor, nullptr);
    std::vector<uint8_t> source(size_t(width) * height * 4);
    // A row is 64 * 4 = 256 bytes, and 256 * 7 is a multiple of 256, so i * 7 alone would give
    // identical rows. Adding i / 256, the row number, shifts each row by one: byte 0 is 0 and byte
    // 256 is 1.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + i / 256);
    std::vector<uint8_t> frame(compressor->getSafeBufferSize());
    // The result is the number of bytes used, which can be less than the buffer holds; the calls
    // below pass it on instead of the buffer's size. The last argument is the length of a source
    // row, 256 bytes.
    const int bytes = compressor->compressFrame(frame.data(), source.data(), unsigned(frame.size()), 0, width * 4);
    ASSERT_GT(bytes, 0);
    zk::tlx3::FrameHeader header;
    // Starts as a type other than the expected one, so the check below passes only if the reader
    // really set it.
    zk::tlx3::TLXType type = zk::tlx3::DXT1;
    size_t payload = 0;
    ASSERT_TRUE(zk::tlx3::readFrameHeader(frame.data(), size_t(bytes), header, type, payload));
    EXPECT_EQ(type, zk::tlx3::YCOCG6);
    // Only shows that a decompressor can be made from the frame's own bytes; no picture is decoded
    // or compared.
    EXPECT_NE(settings.createDecompressor(frame.data(), bytes), nullptr);
}

} // namespace
