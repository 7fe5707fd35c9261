/*
 * Builds a conversion preferences object against a throwaway home folder and checks where its
 * output path points, what it is called and what it writes as XML. HOME belongs to the whole
 * process, so the test saves it, redirects it before the object is built and puts it back before
 * the folder is deleted. One object goes through both writing passes, first untouched and then
 * with a changed path, so the second pass starts from the state the first one left.
 */
#include "tarnel/conversion/TNConversionPreferences.h"

#include "core/xml/ZKXmlUtils.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using qntest::makeTemporaryFolder;

// The default output folder is the account's documents folder, made on construction; the
// container is written at its defaults too, without a "storage" attribute.
TEST(ConversionPreferencesTest, DefaultsToTheDocumentsFolderAndIsAlwaysWritten)
{
    const juce::File root = makeTemporaryFolder("tarnel-account");
    ASSERT_TRUE(root.isDirectory());
    const juce::File home = root.getChildFile("home");
    ASSERT_TRUE(home.getChildFile("Documents").createDirectory().wasOk());
    std::optional<std::string> savedHome;
    // Copied into a string because setenv may invalidate the pointer getenv returned. An unset
    // HOME leaves the optional empty.
    if (const char* old = std::getenv("HOME"))
        savedHome = old;
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        // Built only after HOME points at the temporary folder: the output folder is expected on
        // disk as soon as the constructor returns.
        tarnel::preferences::Conversion preferences("/application");
        const juce::File documents = home.getChildFile("Documents/Kestrova Tarnel");
        EXPECT_TRUE(documents.isDirectory());
        EXPECT_EQ(preferences.conversionOutputPath->getValue(), documents.getFullPathName().toStdString());
        EXPECT_EQ(preferences.getPath(), "/application/conversionpreferences");
        EXPECT_EQ(preferences.getName(), "ConversionPreferences");
        EXPECT_FALSE(preferences.areParamsPublic());

        // False has to come first: the changed value stays on the object, so an untouched pass
        // after it would already find a param child.
        for (const bool changed : { false, true })
        {
            SCOPED_TRACE(changed);
            if (changed)
                preferences.conversionOutputPath->setValue("/srv/out", zk::ValueChangeInfo());
            zk::XmlDocument document;
            const zk::XmlNode* element = preferences.writeState(document, false);
            ASSERT_TRUE(element);
            EXPECT_EQ(std::string(element->name()), "Params");
            EXPECT_EQ(zk::readFirstAttribute(element, "name").value_or(""), "ConversionPreferences");
            EXPECT_EQ(element->first_attribute("storage"), nullptr);
            // The parameter itself follows the parameter system's rule: written once changed.
            const zk::XmlNode* param = element->first_node();
            ASSERT_EQ(param != nullptr, changed);
            if (param)
            {
                EXPECT_EQ(zk::readFirstAttribute(param, "value").value_or(""), "/srv/out");
            }
        }
    }
    if (savedHome)
        setenv("HOME", savedHome->c_str(), 1);
    root.deleteRecursively();
}

} // namespace
