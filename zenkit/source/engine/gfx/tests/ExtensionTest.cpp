// Extension records and their instances: thumbnails (encoded by pointer, raw pixels taken over,
// a raw thumbnail whose size does not match its pixels refused), the defaults a record answers,
// the default preset taken from an instance, and presets linked into an instance.

#include "core/tests/LogCapture.h"
#include "gfx/effectlibrary/ZKExtension.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class TestExtension : public zk::Extension
{
public:
    explicit TestExtension(bool internal = false) : Extension(internal) {}
    const std::string& getUniqueId() const override { return id; }
    const std::string& getClassName() const override { return className; }
    std::string getDescription() const override { return "a record for tests"; }

private:
    std::string id = "test.id";
    std::string className = "TestPass";
};

// Writes its value as "value", or nothing when silent.
class TestInstance : public zk::ExtensionInstance
{
public:
    TestInstance() : ExtensionInstance("TestPass") {}
    zk::Extension* getExtension() override { return nullptr; }
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool) override
    {
        if (silent)
            return nullptr;
        zk::XmlNode* node = createElement(pool);
        node->append_attribute(zk::createAttribute(pool, "value", value));
        return node;
    }
    void readStateDerived(const zk::XmlNode* node) override
    {
        if (auto v = zk::readFirstAttribute<int>(node, "value"))
            value = *v;
    }

    int value = 0;
    bool silent = false;
};

int presetValue(const zk::XmlStates& presets, const std::string& name)
{
    auto state = presets.getStateByName(name).lock();
    if (!state || !state->getNode())
        return -1;
    return zk::readFirstAttribute<int>(state->getNode(), "value").value_or(-1);
}

TEST(Extension, ANewRecordAnswersItsDefaults)
{
    const TestExtension record(true);
    EXPECT_EQ(record.getThumbnailData(), nullptr);
    EXPECT_EQ(record.getThumbnailSize(), 0);
    EXPECT_FALSE(record.isRawRGBAThumbnail());
    EXPECT_EQ(record.getRawThumbnailWidth(), 0u);
    EXPECT_EQ(record.getRawThumbnailHeight(), 0u);
    EXPECT_EQ(record.getDisplayName(), "TestPass");
    EXPECT_EQ(record.getCategory(), -1);
    EXPECT_EQ(record.getCategoryName(), "");
    EXPECT_TRUE(record.isInternal());
    EXPECT_FALSE(TestExtension(false).isInternal());
    EXPECT_EQ(zk::Extension::default_preset_name, "Default");
    EXPECT_EQ(record.getPresets().getNumStates(true), 0u);
    EXPECT_EQ(record.getPresets().getPoolBlockSize(), 65536);
}

// Raw thumbnails: the record takes pixels whose count is width x height; a mismatch is refused
// and the thumbnail held before stays.
TEST(Extension, RawThumbnailsMustMatchTheirSize)
{
    const struct
    {
        size_t pixels;
        uint32_t width, height;
        bool taken;
        int32_t size;
    } cases[] = {
        { 16, 4, 4, true, 64 }, { 16, 2, 8, true, 64 }, { 0, 0, 0, true, 0 },     { 0, 4, 0, true, 0 },
        { 16, 5, 5, false, 8 }, { 0, 4, 4, false, 8 },  { 16, 4, 3, false, 8 },   { 1, 1, 1, true, 4 },
        { 12, 0x80000000u, 2, false, 8 }, // the product overflows 32 bits
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.pixels) + " pixels as " + std::to_string(c.width) + " x " + std::to_string(c.height));
        zktest::LogCapture log;
        TestExtension record;
        ASSERT_TRUE(record.setRawRGBAThumbnail({ 0x11223344u, 0x55667788u }, 2, 1));
        std::vector<uint32_t> pixels(c.pixels, 0xff0000ffu);
        EXPECT_EQ(record.setRawRGBAThumbnail(std::move(pixels), c.width, c.height), c.taken);
        EXPECT_EQ(record.getThumbnailSize(), c.size);
        if (c.taken)
        {
            EXPECT_EQ(record.getRawThumbnailWidth(), c.width);
            EXPECT_EQ(record.getRawThumbnailHeight(), c.height);
            EXPECT_EQ(record.isRawRGBAThumbnail(), c.pixels != 0);
            EXPECT_EQ(record.getThumbnailData() != nullptr, c.pixels != 0);
            EXPECT_TRUE(log.lines().empty());
        }
        else
        {
            EXPECT_EQ(record.getRawThumbnailWidth(), 2u);
            EXPECT_EQ(record.getRawThumbnailHeight(), 1u);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find("Escaped from error in setRawRGBAThumbnail"), std::string::npos);
        }
        // Whatever is held reads as width x height pixels.
        const auto* bytes = reinterpret_cast<const unsigned char*>(record.getThumbnailData());
        const uint64_t count = uint64_t(record.getRawThumbnailWidth()) * record.getRawThumbnailHeight();
        EXPECT_EQ(uint64_t(record.getThumbnailSize()), count * 4);
        unsigned sum = 0;
        for (uint64_t i = 0; i < count * 4; ++i)
            sum += bytes[i];
        EXPECT_GT(sum + (count == 0), 0u);
    }
}

TEST(Extension, EncodedAndRawThumbnailsReplaceEachOtherAndCopy)
{
    static const char png[] = "\x89PNG....";
    TestExtension record;
    ASSERT_TRUE(record.setRawRGBAThumbnail(std::vector<uint32_t>(16, 1u), 4, 4));
    record.setThumbnail(int32_t(sizeof png), png);
    EXPECT_EQ(record.getThumbnailData(), png);
    EXPECT_EQ(record.getThumbnailSize(), int32_t(sizeof png));
    EXPECT_FALSE(record.isRawRGBAThumbnail());
    EXPECT_EQ(record.getRawThumbnailWidth(), 0u);

    TestExtension encodedCopy;
    encodedCopy.copyThumbnailFrom(record);
    EXPECT_EQ(encodedCopy.getThumbnailData(), png); // by pointer

    std::vector<uint32_t> pixels{ 1, 2, 3, 4, 5, 6 };
    ASSERT_TRUE(record.setRawRGBAThumbnail(pixels, 3, 2));
    TestExtension rawCopy;
    rawCopy.copyThumbnailFrom(record);
    EXPECT_TRUE(rawCopy.isRawRGBAThumbnail());
    EXPECT_NE(rawCopy.getThumbnailData(), record.getThumbnailData()); // its own pixels
    EXPECT_EQ(rawCopy.getRawThumbnailPixels(), pixels);
    EXPECT_EQ(rawCopy.getRawThumbnailWidth(), 3u);
    EXPECT_EQ(rawCopy.getRawThumbnailHeight(), 2u);
    EXPECT_EQ(rawCopy.getThumbnailSize(), 24);
}

TEST(Extension, TheLastInstanceStateBecomesTheDefaultPreset)
{
    TestExtension record;
    TestInstance instance;
    instance.value = 1;
    record.setDefaultStateFromInstance(instance);
    instance.value = 2;
    record.setDefaultStateFromInstance(instance);

    const zk::XmlStates& presets = record.getPresets();
    EXPECT_EQ(presets.getNumStates(true), 2u);
    ASSERT_TRUE(record.getDefaultPresetName());
    EXPECT_EQ(*record.getDefaultPresetName(), "Default");
    auto def = presets.getDefaultState().lock();
    ASSERT_TRUE(def);
    EXPECT_FALSE(def->isDirty());
    EXPECT_EQ(zk::readFirstAttribute<int>(def->getNode(), "value").value_or(-1), 2);
    EXPECT_EQ(presetValue(presets, "Default"), 1); // the first snapshot of the name stays

    // Forced: even an instance whose storage asks for nothing by default is written.
    TestExtension forced;
    TestInstance quiet;
    quiet.setStorage(zk::XmlCapable::STORAGE_DEFAULT);
    forced.setDefaultStateFromInstance(quiet);
    EXPECT_TRUE(forced.getPresets().hasDefault());

    TestExtension none;
    TestInstance silent;
    silent.silent = true;
    none.setDefaultStateFromInstance(silent);
    EXPECT_EQ(none.getPresets().getNumStates(true), 0u);
    EXPECT_FALSE(none.getPresets().hasDefault());
}

TEST(ExtensionInstance, LinkingAPresetReadsItOnlyWhenAsked)
{
    TestInstance instance;
    EXPECT_EQ(instance.getNodeName(), "TestPass");
    EXPECT_EQ(instance.getName(), "TestPass");

    TestExtension record;
    TestInstance source;
    source.value = 7;
    record.setDefaultStateFromInstance(source);
    auto preset = record.getPresets().getDefaultState().lock();
    ASSERT_TRUE(preset);

    instance.linkPreset(preset, false);
    EXPECT_EQ(instance.value, 0);
    instance.linkPreset(preset, true);
    EXPECT_EQ(instance.value, 7);
    instance.linkPreset(nullptr, true); // nothing to read
    EXPECT_EQ(instance.value, 7);
}

} // namespace
