// Loads arbitrary bytes as config.xml into a fresh settings document, saves it and loads the
// saved file again: whatever was read, the saved file must be the document, readable at once.
#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNFolders.h"
#include "tarnel/shell/TNSettingsFile.h"

#include "core/ZKZenkit.h"
#include "core/xml/ZKXmlUtils.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

juce::File account;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // One temporary account for the run: HOME, XDG_DATA_HOME and the executable's folder.
    // The message manager the updater's timer needs, kept to the end: a static one would be torn
    // down after JUCE's own statics at exit.
    static juce::ScopedJuceInitialiser_GUI* juce = new juce::ScopedJuceInitialiser_GUI();
    (void)juce;
    std::string pattern =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("fuzz-config-XXXXXX").getFullPathName().toStdString();
    if (!mkdtemp(pattern.data()))
        std::abort();
    account = juce::File(juce::String::fromUTF8(pattern.c_str()));
    std::atexit([] { account.deleteRecursively(); });
    account.getChildFile("home/Documents").createDirectory();
    setenv("HOME", account.getChildFile("home").getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_HOME", account.getChildFile("data").getFullPathName().toRawUTF8(), 1);
    tarnel::setExecutableFolderOverride(account.getChildFile("app"));
    tarnel::setCommonDataRoot(account.getChildFile("common"));
    account.getChildFile("app/default/Presets/Fast.xml").create();
    zk::Zenkit::create(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const juce::File config = tarnel::SettingsFile::getSettingsFile();
    config.getParentDirectory().deleteRecursively();
    juce::File(tarnel::getPresetsFolder()).deleteRecursively();
    config.getParentDirectory().createDirectory();
    if (!config.replaceWithData(data, size))
        return 0;

    auto application = std::make_unique<tarnel::Application>();
    zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(application.get());
    {
        tarnel::SettingsFile settings;
        settings.loadSettings(*application);
        if (!settings.saveSettings(*application))
            std::abort();
    }
    const zk::XmlDocumentPtr saved =
        zk::XmlUtils::loadXmlFromFile(zk::File(config.getFullPathName().toStdString()), false);
    int major = 0, minor = 0, micro = 0, revision = 0;
    if (!saved || !zk::XmlUtils::extractVersion(*saved, major, minor, micro, revision) || major != 2 ||
        !saved->first_node()->first_node("Application"))
        std::abort();
    {
        tarnel::SettingsFile again;
        again.loadSettings(*application);
    }
    zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(nullptr);
    return 0;
}
