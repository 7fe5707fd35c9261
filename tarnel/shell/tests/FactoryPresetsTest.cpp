#include "tarnel/shell/tests/ShellTestSupport.h"

#include "core/xml/ZKXmlUtils.h"

namespace {

// The presets the build places beside the program load as preset files; the one-word "Fast"
// is among them, for the command line's single-token preset names.
TEST(FactoryPresetsTest, BuiltPresetsArePresetFiles)
{
    const juce::File folder(TARNEL_FACTORY_PRESETS_DIR);
    const juce::Array<juce::File> files = folder.findChildFiles(juce::File::findFiles, false, "*.xml");
    ASSERT_GE(files.size(), 3);
    juce::StringArray names;
    for (const juce::File& file : files)
    {
        SCOPED_TRACE(file.getFileName());
        zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromFile(zk::File(file.getFullPathName().toStdString()), true);
        ASSERT_TRUE(document);
        const zk::XmlNode* preset = document->first_node("Preset");
        ASSERT_TRUE(preset);
        const auto name = zk::readFirstAttribute(preset, "name");
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(zk::readFirstAttribute(preset, "uniqueId").value_or(""), "CONVERSION");
        EXPECT_EQ(zk::readFirstAttribute(preset, "className").value_or(""), "Conversion");
        EXPECT_EQ(zk::readFirstAttribute(preset, "default").value_or(""), "0");
        ASSERT_TRUE(preset->first_node());
        names.add(*name);
    }
    EXPECT_TRUE(names.contains("Fast"));
    // None takes the built-in default's name.
    EXPECT_FALSE(names.contains("TLX 3 Normal Quality No Alpha"));
}

} // namespace
