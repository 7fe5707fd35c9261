// The TLX codec-info entries and compressor front ends: what a fresh entry offers and fills in,
// clones, the disabled mask, the layout a front end asks of its caller, its buffer sizes, frames
// byte-identical to the encoders' own (and decodable), and one front end shared by eight threads.

#include "CodecTestSupport.h"
#include "core/tests/LogCapture.h"
#include "params/tests/ParamTestSupport.h"

#include "codec/tlx/ZKTLXCompressor.h"
#include "codec/tlx/ZKTlx3.h"
#include "codec/tlx/ZKTlx4.h"
#include "codec/tlx/ZKVideoCodecInfoTLX.h"
#include "core/xml/ZKXmlUtils.h"
#include "core/ZKZenkit.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamContainer.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/ZKVideoCodecSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// The three codes a TLX entry can carry. A code packs its four characters with the first in the
// highest byte, so "TLD3" is 0x544C4433, or 1414284339, and "TLDI" differs from it only in the
// last byte, giving 1414284361.
const zk::CodecFourCC TLD3('T', 'L', 'D', '3'), TLD4('T', 'L', 'D', '4'), TLDI('T', 'L', 'D', 'I');

// Folds value, name and enabled flag of each choice into one string, so a single vector comparison
// checks all three plus the order of the list. A disabled choice with value 7 and name "MASK"
// becomes "7 MASK (disabled)".
std::vector<std::string> choiceNames(const std::vector<zk::ParamChoice<int>::Choice>& choices)
{
    std::vector<std::string> names;
    for (const auto& c : choices)
        names.push_back(std::to_string(c.value) + " " + c.getName() + (c.enabled ? "" : " (disabled)"));
    return names;
}

// Pins what an entry holds before anything is set on it. Both versions start at type 1 and share
// the list of types, but differ in four-character code, identifier and the codes on offer.
TEST(TlxCodecInfo, FreshEntries)
{
    zk::VideoCodecInfoTLX3 v3;
    zk::VideoCodecInfoTLX4 v4;
    // The values jump from 3 to 6, so a choice's position in the list is not its value: UV Map is
    // fifth but has value 6. Code that stores or compares a type has to use the value.
    const std::vector<std::string> types = { "0 Normal Quality, No Alpha", "1 Normal Quality, With Alpha",
                                             "2 High Quality, No Alpha",   "3 High Quality, With Alpha",
                                             "6 UV Map",                   "7 MASK (disabled)" };
    const struct
    {
        // A reference, so each row works on v3 or v4 itself; both are declared before the table
        // and outlive it.
        zk::VideoCodecInfoTLXBase& info;
        zk::CodecFourCC fourCC;
        uint32_t code;
        int identifier;
        // Only version 3 offers a second code. "TLDI" comes first in its list, yet a fresh entry
        // reports "TLD3", so the default is not simply the first choice.
        std::vector<std::string> fourCCChoices;
    } cases[] = {
        { v3, TLD3, 1414284339u, 1, { "TLDI", "TLD3" } },
        { v4, TLD4, 1414284340u, 2, { "TLD4" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fourCC.toString());
        EXPECT_EQ(c.info.getFourCC(), c.fourCC);
        EXPECT_EQ(c.info.getFourCC().getCode(), c.code);
        EXPECT_EQ(c.info.getIdentifier(), c.identifier);
        EXPECT_EQ(c.info.getDescription(), "TLX Normal Quality, With Alpha");
        EXPECT_EQ(c.info.getFormatType(), 1);
        EXPECT_EQ(choiceNames(c.info.getFormatTypeParam()->getChoices()), types);
        std::vector<std::string> fourCCs;
        for (const auto& choice : c.info.getFourCCParam()->getChoices())
        {
            fourCCs.push_back(choice.getName());
            // A choice's label has to be the text of the code it stands for, since the list is
            // compared by label below.
            EXPECT_EQ(choice.value.toString(), choice.getName());
            EXPECT_TRUE(choice.enabled && choice.active);
        }
        EXPECT_EQ(fourCCs, c.fourCCChoices);
    }
    EXPECT_FALSE(v3.getDXTOnly());
    EXPECT_TRUE(v4.getSliced());
}

// Runs the same table through both versions, since the layout follows from the format type alone
// and only the four-character code differs.
TEST(TlxCodecInfo, FillSettingsByFormatType)
{
    const struct
    {
        int type;
        // The format the record holds before the call. Types 6 and 7 replace it with their own, so
        // their rows start from RGBA8, which is not the format expected afterwards.
        const zk::TextureFormat* before;
        int bytesPerPixel;
        const zk::TextureFormat* after;
        const char* description;
    } cases[] = {
        { 6, &zk::Texture::RGBA8, 8, &zk::Texture::RGBA16I, "TLX UV Map" },
        { 0, &zk::Texture::RGBA8, 4, &zk::Texture::RGBA8, "TLX Normal Quality, No Alpha" },
        // Other types keep whatever format the record holds.
        { 3, &zk::Texture::RGBA16I, 4, &zk::Texture::RGBA16I, "TLX High Quality, With Alpha" },
        { 7, &zk::Texture::RGBA8, 2, &zk::Texture::I16I, "TLX MASK" },
        { 5, &zk::Texture::RGBA8, 4, &zk::Texture::RGBA8, "TLX" },
    };
    for (bool version4 : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.type) + (version4 ? " v4" : " v3"));
            std::unique_ptr<zk::VideoCodecInfoTLXBase> info;
            if (version4)
                info = std::make_unique<zk::VideoCodecInfoTLX4>();
            else
                info = std::make_unique<zk::VideoCodecInfoTLX3>();
            info->setFormatType(c.type);
            zk::VideoCodecSettings settings(1280, 720, zk::FrameRate(30, 1));
            settings.textureFormat = c.before;
            // Alpha type and row order start at values other than the expected 2 and true, so the
            // checks below pass only if fillSettings writes both.
            settings.alphaType = 1;
            settings.topDown = false;
            info->fillSettings(settings);
            EXPECT_EQ(settings.bytesPerPixel, c.bytesPerPixel);
            EXPECT_EQ(settings.textureFormat, c.after);
            EXPECT_EQ(settings.codecName, "TLX");
            EXPECT_EQ(settings.fourCC, version4 ? TLD4 : TLD3);
            EXPECT_EQ(settings.alphaType, 2);
            EXPECT_TRUE(settings.topDown);
            EXPECT_EQ(settings.uploadMode, 2);
            // The description comes from the entry's current type. Type 5 is not among the
            // choices, so it gets the bare "TLX" with no suffix.
            EXPECT_EQ(info->getDescription(), c.description);
            // Through the settings' constructor, which keeps the entry afterwards.
            zk::VideoCodecSettings made(1280, 720, zk::FrameRate(30, 1), info.get());
            EXPECT_EQ(made.bytesPerPixel, c.bytesPerPixel);
            // The settings keep the plain pointer they were given, so the entry has to outlive
            // them; here info is declared first and is destroyed last.
            EXPECT_EQ(made.codecInfo, info.get());
            EXPECT_EQ(made.getDescription(), c.description);
        }
}

// Every value set before cloning differs from that of a fresh entry (TLDI against TLD3, type 3
// against 1, "DXT Only" on against off, sliced off against on), so a clone that merely built a new
// entry would fail.
TEST(TlxCodecInfo, ClonesCarryTheChoices)
{
    zk::VideoCodecInfoTLX3 v3;
    v3.setFourCC(TLDI);
    v3.setFormatType(3);
    v3.setDXTOnly(true);
    // clone hands back a new object that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<zk::VideoCodecInfo> copy(v3.clone());
    // clone returns the base type; the cast proves that the copy is of the same version and gives
    // access to the options only that version has.
    auto* v3copy = dynamic_cast<zk::VideoCodecInfoTLX3*>(copy.get());
    ASSERT_NE(v3copy, nullptr);
    EXPECT_EQ(v3copy->getFourCC(), TLDI);
    EXPECT_EQ(v3copy->getFourCC().getCode(), 1414284361u);
    EXPECT_EQ(v3copy->getDescription(), "TLX High Quality, With Alpha");
    EXPECT_TRUE(v3copy->getDXTOnly());
    EXPECT_EQ(v3copy->getFourCCParam()->getNumChoices(), 2u);
    v3.setFormatType(0);
    EXPECT_EQ(v3copy->getFormatType(), 3) << "a clone is a copy, not a view";

    zk::VideoCodecInfoTLX4 v4;
    v4.setFormatType(6);
    v4.setSliced(false);
    std::unique_ptr<zk::VideoCodecInfo> copy4(v4.clone());
    auto* v4copy = dynamic_cast<zk::VideoCodecInfoTLX4*>(copy4.get());
    ASSERT_NE(v4copy, nullptr);
    EXPECT_EQ(v4copy->getFourCC(), TLD4);
    EXPECT_EQ(v4copy->getDescription(), "TLX UV Map");
    EXPECT_FALSE(v4copy->getSliced());
}

// The parameters travel as the XML of "Params" (what clone copies): read by Python's parser, the
// three parameters of a clone of a TLX3 entry set to TLDI, type 3 and "DXT Only" carry those
// values, in that order; read into a fresh entry, they set it as the clone is set. While the root
// is set up, an entry's parameters are in its collection for as long as the entry lives.
TEST(TlxCodecInfo, ParamsAsXml)
{
    zk::Zenkit* root = zk::Zenkit::create(0);
    ASSERT_TRUE(root->setup());
    // The collection may already hold other parameters after setup, so later counts are taken
    // relative to this number.
    const size_t registered = root->getParamCollection()->getNumParams();
    zk::VideoCodecInfoTLX3 v3;
    v3.setFourCC(TLDI);
    // Sets the type through the parameter itself instead of setFormatType, so the XML below also
    // shows that a change made on the parameter reaches the entry's state.
    v3.getFormatTypeParam()->setValue(3, zk::ValueChangeInfo());
    v3.setDXTOnly(true);
    ASSERT_NE(v3.getParams(), nullptr);
    EXPECT_EQ(v3.getParams()->getName(), "Params");
    EXPECT_TRUE(v3.getParams()->areParamsPublic());
    EXPECT_EQ(v3.getParams()->getNumParams(), 3u);
    // The parameter is named "Four CC", as the XML below shows, so this lookup in lower case
    // succeeds only because case is ignored.
    EXPECT_EQ(v3.getParams()->getParamByName("four cc", true), v3.getFourCCParam());
    ASSERT_NE(v3.getParams()->getViewForParam(v3.getFourCCParam()), nullptr);
    std::unique_ptr<zk::VideoCodecInfo> copy(v3.clone());
    // Three parameters of v3 and three of its clone: a clone registers its own parameters and does
    // not share those of the original.
    EXPECT_EQ(root->getParamCollection()->getNumParams(), registered + 6);
    // The pool is passed to writeState for the node it builds, and is declared here so that it
    // lives until the node has been read back below.
    zk::XmlPool pool;
    const zk::XmlNode* node = copy->getParams()->writeState(pool, true);
    ASSERT_NE(node, nullptr);
    const std::string text = zk::XmlUtils::nodeToString(node);
    const std::string read = zktest::runPython("import sys, xml.etree.ElementTree as ET\n"
                                               "root = ET.fromstring(sys.stdin.read())\n"
                                               "print(root.tag, root.get('name'))\n"
                                               "for e in root:\n"
                                               "    print(e.tag, e.get('name'), e.get('value'))\n",
                                               text);
    // The code is written as its number, 1414284361 for TLDI, not as text, and the switch as 1.
    // Changing the packing of the code or a parameter's name would change what saved settings
    // hold.
    EXPECT_EQ(read, "Params Params\nParamChoice Four CC 1414284361\nParamChoice Format Type 3\nParam DXT Only 1\n")
        << text;

    {
        // The inner scope ends the life of this entry before the next count: its three parameters
        // make nine while it lives and are gone from the collection after the brace.
        zk::VideoCodecInfoTLX3 fresh;
        fresh.getParams()->readState(node, false);
        EXPECT_EQ(fresh.getFourCC(), TLDI);
        EXPECT_EQ(fresh.getFormatType(), 3);
        EXPECT_TRUE(fresh.getDXTOnly());
        EXPECT_EQ(fresh.getParams()->getNumParams(), 3u) << "read into the parameters it has, none added";
        EXPECT_EQ(root->getParamCollection()->getNumParams(), registered + 9);
    }
    // With the clone destroyed as well, only the three parameters of v3 may remain. This has to
    // come before the shutdown, while the collection can still be asked.
    copy.reset();
    EXPECT_EQ(root->getParamCollection()->getNumParams(), registered + 3);
    EXPECT_TRUE(root->getParamCollection()->containsParam(v3.getFourCCParam()));
    root->shutdown();
    zk::Zenkit::deleteInstance();
}

// The mask stays in the list (saved settings may hold it) but cannot be chosen; no compressor is
// made for it, nor for a size the encoder cannot write.
TEST(TlxCodecInfo, NoCompressorForTheMaskOrImpossibleSizes)
{
    const struct
    {
        int version, type, width, height;
        // The expected message names the type only for the mask, which has a wording of its own.
        // In "0x360" the numbers are width and height, so it means a width of 0 and not a
        // hexadecimal value.
        const char* logText;
    } cases[] = {
        { 3, 7, 640, 360, "TLX3: no compressor for format type 7 (MASK): the encoder writes no mask frames." },
        { 4, 7, 640, 360, "TLX4: no compressor for format type 7 (MASK): the encoder writes no mask frames." },
        { 3, 0, 0, 360, "TLX3: no compressor for format type 0 at 0x360." },
        { 4, 1, 20000, 16, "TLX4: no compressor for format type 1 at 20000x16." },
        { 4, 6, 8000, 16, "TLX4: no compressor for format type 6 at 8000x16." },
        { 3, 5, 64, 64, "TLX3: no compressor for format type 5 at 64x64." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logText);
        // A new capture for each row, so a message logged by an earlier row cannot satisfy this
        // one.
        zktest::LogCapture log;
        std::unique_ptr<zk::VideoCodecInfoTLXBase> info;
        if (c.version == 4)
            info = std::make_unique<zk::VideoCodecInfoTLX4>();
        else
            info = std::make_unique<zk::VideoCodecInfoTLX3>();
        // The mask is the last choice in the list and is disabled there.
        EXPECT_FALSE(info->getFormatTypeParam()->getChoices().back().enabled);
        // setFormatType is given the disabled type 7, and even 5, which is not in the list; the
        // refusal therefore has to come from createCompressor and not from the parameter.
        info->setFormatType(c.type);
        zk::VideoCodecSettings settings(c.width, c.height, zk::FrameRate(30, 1), info.get());
        EXPECT_EQ(settings.createCompressor(), nullptr);
        EXPECT_TRUE(log.containsText(c.logText));
    }
}

// Builds the front ends directly, without an entry. Their constructors write the layout they need
// into the caller's settings, which is how a caller learns which pixels to supply.
TEST(TlxCompressor, LayoutAndBufferSizes)
{
    const struct
    {
        int version, type, width, height;
        // Means "sliced" for version 4 and "DXT Only" for version 3.
        bool flag;
        int bytesPerPixel;
        const zk::TextureFormat* format;
        // Zero means that the size is not checked for this row. The others come to half a byte per
        // pixel, with the height rounded up to 16, plus a small overhead: 1920 x 1088 / 2 is
        // 1044480, and 12 more make 1044492. The sliced 3840 x 2160 frame has 4147200 plus 88.
        unsigned safeSize;
    } cases[] = {
        { 4, 6, 1920, 1080, true, 8, &zk::Texture::RGBA16I, 0 },
        { 4, 0, 3840, 2160, true, 4, &zk::Texture::RGBA8, 4147288 },
        { 4, 0, 1920, 1080, false, 4, &zk::Texture::RGBA8, 1044492 },
        { 3, 0, 1920, 1080, false, 4, &zk::Texture::RGBA8, 1044492 },
        { 3, 6, 640, 360, false, 8, &zk::Texture::RGBA16I, 0 },
        { 3, 7, 640, 360, false, 2, &zk::Texture::I16I, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("v" + std::to_string(c.version) + " type " + std::to_string(c.type));
        zk::VideoCodecSettings settings(c.width, c.height, zk::FrameRate(30, 1));
        // Deliberately unsuitable start values: no type uses 3 bytes per pixel, and the types with
        // RGBA8 have to replace the 16-bit format. Unlike fillSettings, which keeps the record's
        // format for type 0, the front end sets it.
        settings.textureFormat = &zk::Texture::RGBA16I;
        settings.bytesPerPixel = 3;
        std::unique_ptr<zk::Compressor> compressor;
        if (c.version == 4)
            compressor = std::make_unique<zk::TLX4Compressor>(settings, c.type, c.flag);
        else
            compressor = std::make_unique<zk::TLX3Compressor>(settings, c.type, c.flag);
        EXPECT_EQ(settings.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(settings.textureFormat, c.format);
        // The front end's own settings have to agree with what it wrote into the caller's.
        EXPECT_EQ(compressor->getSettings().bytesPerPixel, c.bytesPerPixel);
        EXPECT_TRUE(compressor->isMultiThreadSafe());
        if (c.safeSize != 0)
        {
            EXPECT_EQ(compressor->getSafeBufferSize(), c.safeSize);
        }
    }
}

// A frame of the layout the type takes: RGBA from ffmpeg's test source with a soft matte, or a UV
// map of 16-bit U, V, B, A.
std::vector<uint8_t> sourceFrame(int type, int width, int height, int index)
{
    if (type == 6)
    {
        std::vector<uint8_t> uv(size_t(width) * height * 8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // U and V are ramps scaled to 16 bits: at width 70, x = 35 gives 35 * 65535 / 70 =
                // 32767. B is constant over a frame. Alpha is a pattern of 16-pixel squares with
                // one in three transparent: at index 3 the square at the origin gives 3 % 3 = 0
                // and is clear, while its right neighbour gives 4 % 3 = 1 and is opaque.
                const uint16_t channels[4] = { uint16_t(x * 65535 / width), uint16_t(y * 65535 / height),
                                               uint16_t(index * 97), uint16_t(((x / 16 + y / 16 + index) % 3) ? 65535 : 0) };
                std::memcpy(&uv[(size_t(y) * width + x) * 8], channels, 8);
            }
        return uv;
    }
    // testsrc2 draws only even sizes.
    const bool even = width % 2 == 0 && height % 2 == 0;
    std::vector<uint8_t> rgba = codectest::ffmpegFrame(even ? "testsrc2" : "mandelbrot", width, height,
                                                       ":rate=25,trim=start_frame=" + std::to_string(index));
    if (!rgba.empty())
        codectest::applyAlphaMatte(rgba, width, height);
    return rgba;
}

// Room for a decoded frame: both sides are rounded up to whole 16-pixel blocks, at 8 bytes per
// pixel, the widest layout used here. A 100x37 frame takes 112 x 48 x 8 = 43008 bytes, more than
// its visible pixels need.
size_t decodedSize(int width, int height)
{
    return size_t((width + 15) / 16 * 16) * size_t((height + 15) / 16 * 16) * 8;
}

// Through a front end a frame is byte for byte what the version's own encoder writes, whatever
// "DXT Only" says, and the CPU decoder reads it.
TEST(TlxCompressor, FramesAreTheEncodersOwn)
{
    const struct
    {
        int version, type, width, height;
        bool flag;
    } cases[] = {
        { 3, 0, 96, 64, false }, { 3, 0, 96, 64, true },   { 3, 1, 100, 37, false }, { 3, 2, 96, 64, true },
        { 3, 3, 96, 64, false }, { 3, 6, 70, 50, false },  { 4, 0, 96, 64, false },  { 4, 1, 1920, 1080, true },
        { 4, 2, 640, 360, true }, { 4, 3, 96, 64, false }, { 4, 6, 300, 600, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("v" + std::to_string(c.version) + " type " + std::to_string(c.type) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + (c.flag ? " flag" : ""));
        const std::vector<uint8_t> source = sourceFrame(c.type, c.width, c.height, 3);
        ASSERT_FALSE(source.empty());
        zk::VideoCodecSettings settings(c.width, c.height, zk::FrameRate(30, 1));
        std::unique_ptr<zk::Compressor> front;
        if (c.version == 4)
            front = std::make_unique<zk::TLX4Compressor>(settings, c.type, c.flag);
        else
            front = std::make_unique<zk::TLX3Compressor>(settings, c.type, c.flag);
        // The stride may be computed only now, because the front end's constructor has just set
        // bytesPerPixel: a row of 100 RGBA pixels is 400 bytes, a row of 300 UV pixels 2400.
        const unsigned stride = unsigned(c.width) * unsigned(settings.bytesPerPixel);
        std::vector<uint8_t> ours(front->getSafeBufferSize()), theirs(front->getSafeBufferSize());
        const int size = front->compressFrame(ours.data(), source.data(), unsigned(ours.size()), 0, stride);
        ASSERT_GT(size, 0);
        size_t expected = 0;
        std::vector<uint8_t> decoded(decodedSize(c.width, c.height));
        bool decodes = false;
        if (c.version == 4)
        {
            // The reference encoder gets the same sliced flag as the front end, since for version
            // 4 the flag is part of how a frame is written.
            zk::tlx4::Compressor encoder(zk::tlx4::TLXType(c.type), uint32_t(c.width), uint32_t(c.height), c.flag);
            expected = encoder.compressFrame(theirs.data(), source.data(), theirs.size(), 0, stride);
            zk::tlx4::Decompressor decoder(zk::tlx4::TLXType(c.type), uint32_t(c.width), uint32_t(c.height), false);
            decodes = decoder.decompressFrame(decoded.data(), ours.data(), ours.size(), size_t(size));
        }
        else
        {
            // The version 3 encoder takes no flag, so rows with "DXT Only" on and off are held to
            // the same kind of reference.
            zk::tlx3::Compressor encoder(zk::tlx3::TLXType(c.type), c.width, c.height);
            expected = encoder.compressFrame(theirs.data(), source.data(), theirs.size(), 0, stride);
            zk::tlx3::Decompressor decoder(zk::tlx3::TLXType(c.type), c.width, c.height);
            decodes = decoder.decompressFrame(decoded.data(), ours.data(), ours.size(), size_t(size));
        }
        // An assertion, because the comparison below reads this many bytes from both buffers. The
        // decoder is then checked for success only, not for the pixels it produces.
        ASSERT_EQ(size_t(size), expected);
        EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), expected), 0);
        EXPECT_TRUE(decodes);
    }
}

// One front end, eight threads, the frames of one stream: each frame as one thread alone writes it.
TEST(TlxCompressor, OneFrontEndServesEightThreads)
{
#if defined(__SANITIZE_THREAD__)
    // Fewer frames under the thread sanitizer, which slows the code down a great deal. The count
    // has to stay at 8 or more so that each thread gets a frame: with 12, threads 0 to 3 take two
    // and the rest one; with 24, each takes three.
    constexpr int kFrames = 12;
#else
    constexpr int kFrames = 24;
#endif
    const struct
    {
        int version, type, width, height;
    } cases[] = { { 3, 2, 128, 96 }, { 4, 0, 1280, 720 }, { 4, 6, 256, 128 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("v" + std::to_string(c.version) + " type " + std::to_string(c.type));
        zk::VideoCodecSettings settings(c.width, c.height, zk::FrameRate(30, 1));
        std::unique_ptr<zk::Compressor> front;
        if (c.version == 4)
            front = std::make_unique<zk::TLX4Compressor>(settings, c.type, true);
        else
            front = std::make_unique<zk::TLX3Compressor>(settings, c.type, false);
        const unsigned stride = unsigned(c.width) * unsigned(settings.bytesPerPixel);
        // All three are sized before a thread starts and are not resized later, so the threads can
        // use their elements without a lock.
        std::vector<std::vector<uint8_t>> sources(kFrames), alone(kFrames), shared(kFrames);
        const std::vector<uint8_t> base = sourceFrame(c.type, c.width, c.height, 0);
        ASSERT_FALSE(base.empty());
        for (int i = 0; i < kFrames; ++i)
        {
            sources[size_t(i)] = base;
            // Gives each frame its own source cheaply by changing one byte in 97. The start moves
            // by 4 per frame, so two frames never change the same byte, and the XOR value is
            // nonzero for every index used: 1 for frame 0, 30 for frame 1, 156 for frame 23.
            for (size_t p = size_t(i) * 4; p < base.size(); p += 97)
                sources[size_t(i)][p] ^= uint8_t(i * 29 + 1);
            alone[size_t(i)].resize(front->getSafeBufferSize());
            const int size = front->compressFrame(alone[size_t(i)].data(), sources[size_t(i)].data(),
                                                  unsigned(alone[size_t(i)].size()), 0, stride);
            ASSERT_GT(size, 0);
            // Cut to the bytes written, so the vector comparison at the end covers both length and
            // content.
            alone[size_t(i)].resize(size_t(size));
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Thread t takes frames t, t + 8, t + 16 and so on, so no two threads write the
                // same element of shared.
                for (int i = t; i < kFrames; i += 8)
                {
                    std::vector<uint8_t> out(front->getSafeBufferSize());
                    const int size = front->compressFrame(out.data(), sources[size_t(i)].data(), unsigned(out.size()),
                                                          0, stride);
                    // A failed call may return a negative size, which would turn into a huge
                    // count. Clamped to zero it leaves an empty frame, which cannot equal the
                    // nonempty reference, so the failure is reported by the comparison on the main
                    // thread.
                    out.resize(size_t(std::max(size, 0)));
                    shared[size_t(i)] = std::move(out);
                }
            });
        // Results may be read only after every thread is joined; the join also makes their writes
        // visible here.
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(shared[size_t(i)], alone[size_t(i)]) << "frame " << i;
    }
}

} // namespace
