// Preset files: one "Preset" document per preset in the store's folder, written and deleted as
// the model's list changes, saved when dirty and read back by loadPresets.

#include "core/xml/ZKXmlUtils.h"
#include "core/tests/IoTestSupport.h"
#include "core/tests/XmlTestObjects.h"
#include "params/xml/ZKXmlStates.h"
#include "serialization/ZKPresetFileManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using zk::File;
using zk::PresetFileManager;
using zk::XmlNode;
using zk::XmlUtils;
using zktest::TestState;

class TestModel : public zk::PresetModel
{
public:
    const std::string& getUniqueId() const override { return uniqueId; }
    const std::string& getClassName() const override { return className; }

    std::string uniqueId = "ZKIV";
    std::string className = "Invert";
};

std::string attribute(const XmlNode* node, const char* name)
{
    return zk::readAttribute(node->first_attribute(name), std::string("<missing>"));
}

std::vector<std::string> presetNames(const zk::XmlStates& presets)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < presets.getNumStates(true); ++i)
        names.push_back(presets.getState(i).lock()->getName());
    return names;
}

class PresetFileTest : public zktest::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        folder = path("Invert");
        // The factory default, captured from a fresh instance, as the registries do.
        TestState fresh("RenderPass");
        fresh.value = 1;
        model.getPresets().pushDefault(fresh, "Default", true, false);
    }

    // A state of the test's pass kind with a recognisable value and optional bulk.
    static TestState pass(double value, int children = 0)
    {
        TestState state("RenderPass");
        state.value = value;
        for (int i = 0; i < children; ++i)
            state.addChild("Child", "child " + std::to_string(i)).value = i + 1;
        return state;
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder;
    TestModel model;
};

// The document of an added preset: root "Preset" with name, the model's ids and the default
// mark, the stored state as its only child element; the file is named after the preset with the
// characters a file name cannot hold removed.
TEST_F(PresetFileTest, AddingAPresetWritesItsDocument)
{
    PresetFileManager store(model, File(folder));
    const struct
    {
        const char* name;
        const char* file;
        double value;
    } cases[] = { { "Warm", "Warm.xml", 2 }, { "Cool/Blue?", "CoolBlue.xml", 3 }, { "v1.5", "v15.xml", 4 } };
    for (const auto& c : cases)
    {
        TestState state = pass(c.value);
        model.getPresets().pushState(state, c.name, true, true);
        const std::string filePath = folder + "/" + c.file;
        ASSERT_TRUE(std::filesystem::exists(filePath)) << c.name;
        const std::string text = readFile(filePath);
        EXPECT_EQ(text.rfind("<?xml", 0), 0u) << c.name << ": the declaration comes first";

        const zk::XmlDocumentPtr document = XmlUtils::loadXmlFromFile(File(filePath), true);
        ASSERT_TRUE(document) << c.name;
        const XmlNode* root = document->first_node();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->name(), "Preset") << c.name;
        EXPECT_EQ(root->next_sibling(), nullptr) << c.name << ": version information removed, nothing else";
        EXPECT_EQ(attribute(root, "name"), c.name);
        EXPECT_EQ(attribute(root, "uniqueId"), "ZKIV");
        EXPECT_EQ(attribute(root, "className"), "Invert");
        EXPECT_EQ(attribute(root, "default"), "0");
        const XmlNode* child = root->first_node();
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->name(), "RenderPass");
        EXPECT_EQ(std::stod(attribute(child, "value")), c.value) << c.name;
        EXPECT_EQ(child->next_sibling(), nullptr) << c.name << ": the state is the only child";
    }

    // Removing a preset deletes its file, and only its file.
    ASSERT_TRUE(model.getPresets().removeStateByName("Warm"));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{ "CoolBlue.xml", "v15.xml" }));
}

// The factory default "Default" never has a file: adding it writes none (the folder is not even
// made), removing it deletes none.
TEST_F(PresetFileTest, TheFactoryDefaultTouchesNoFile)
{
    PresetFileManager store(model, File(folder));
    TestState state = pass(5);
    model.getPresets().pushState(state, "Default", true, true);
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::filesystem::create_directories(folder);
    writeFile(folder + "/Default.xml", "keep");
    while (model.getPresets().removeStateByName("Default"))
    {
    }
    EXPECT_EQ(readFile(folder + "/Default.xml"), "keep");
}

// Loading reads the folder's "*.xml" files that hold a complete "Preset" and nothing else; the
// factory default stays unless a file brings a default of its own.
TEST_F(PresetFileTest, LoadingTakesOnlyPresetDocuments)
{
    auto preset = [](const std::string& name, const char* extra) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Preset name=\"" + name +
               "\" uniqueId=\"ZKIV\" className=\"Invert\"" + extra + "><RenderPass name=\"" + name +
               "\" value=\"7\"/></Preset>\n";
    };
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // name, content; content "/" makes a folder
        std::vector<std::string> presets;                        // in the model after loading, any order
        std::string defaultName;
    } cases[] = {
        { "only xml files", { { "Warm.xml", preset("Warm", " default=\"0\"") }, { "notes.txt", preset("Notes", "") },
                              { "readme", preset("Readme", "") } },
          { "Default", "Warm" }, "Default" },
        { "extension in capitals", { { "Loud.XML", preset("Loud", "") } }, { "Default", "Loud" }, "Default" },
        { "a default from a file", { { "Cool.xml", preset("Cool", " default=\"1\"") } }, { "Cool" }, "Cool" },
        { "not presets", { { "Broken.xml", "<Preset name=" }, { "Other.xml", "<Scene name=\"x\"><A/></Scene>" },
                           { "NoId.xml", "<Preset name=\"NoId\" className=\"Invert\"><A/></Preset>" },
                           { "NoState.xml", "<Preset name=\"NoState\" uniqueId=\"a\" className=\"b\"/>" },
                           { "Empty.xml", "" }, { "Folder.xml", "/" } },
          { "Default" }, "Default" },
        // The ids are not compared with the model's.
        { "foreign ids", { { "Alien.xml", "<Preset name=\"Alien\" uniqueId=\"x\" className=\"y\"><A/></Preset>" } },
          { "Default", "Alien" }, "Default" },
    };
    for (const auto& c : cases)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& [name, content] : c.files)
            if (content == "/")
                std::filesystem::create_directories(folder + "/" + name);
            else
                writeFile(folder + "/" + name, content);
        TestModel fresh;
        TestState state = pass(1);
        fresh.getPresets().pushDefault(state, "Default", true, false);
        PresetFileManager store(fresh, File(folder));
        store.loadPresets();

        std::vector<std::string> names = presetNames(fresh.getPresets());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.presets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.name;
        EXPECT_EQ(fresh.getDefaultPresetName().value_or("<none>"), c.defaultName) << c.name;
        // Nothing was written while loading, not even the default added back.
        std::vector<std::string> entries = folderEntries();
        EXPECT_EQ(entries.size(), c.files.size()) << c.name;
    }
}

// A missing folder leaves the model as it is.
TEST_F(PresetFileTest, LoadingAMissingFolderKeepsTheModel)
{
    {
        PresetFileManager elsewhere(model, File(path("Elsewhere")));
        TestState state = pass(2);
        model.getPresets().pushState(state, "Warm", true, true);
    }
    PresetFileManager store(model, File(folder));
    store.loadPresets();
    EXPECT_EQ(presetNames(model.getPresets()), (std::vector<std::string>{ "Default", "Warm" }));
    EXPECT_EQ(model.getDefaultPresetName().value_or("<none>"), "Default");
}

// Saving writes the dirty presets only (and marks them clean); with nothing but the factory
// default the folder is not made.
TEST_F(PresetFileTest, SavingWritesOnlyDirtyPresets)
{
    PresetFileManager store(model, File(folder));
    store.savePresets();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing to save, no folder";

    for (const char* name : { "Dirty", "Clean" })
    {
        TestState state = pass(3);
        model.getPresets().pushState(state, name, true, true);
    }
    std::filesystem::remove_all(folder);
    model.getPresets().getStateByName("Clean").lock()->setDirty(false);
    model.getPresets().getStateByName("Default").lock()->setDirty(true);

    store.savePresets();
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{ "Dirty.xml" }));

    // Written once: the next save writes nothing again.
    std::filesystem::remove(folder + "/Dirty.xml");
    store.savePresets();
    EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}

// A save that cannot finish (a file-size limit standing in for a full disk) keeps the old
// preset file byte for byte.
TEST_F(PresetFileTest, AFailedSaveKeepsTheOldFile)
{
    PresetFileManager store(model, File(folder));
    TestState small = pass(1);
    model.getPresets().pushState(small, "Warm", true, false);
    const std::string filePath = folder + "/Warm.xml";
    const std::string old = readFile(filePath);
    ASSERT_FALSE(old.empty());

    // The preset grows well past the limit and is marked for saving.
    const std::shared_ptr<zk::XmlState> warm = model.getPresets().getStateByName("Warm").lock();
    TestState big = pass(9, 2000);
    ASSERT_TRUE(model.getPresets().replaceState(warm->getUniqueId(), big, true));
    warm->setDirty(true);

    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    zktest::LogCapture log;
    store.savePresets();
    const bool direct = store.writePresetToFile(*warm, File(filePath), false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(direct);
    EXPECT_EQ(readFile(filePath), old);
    EXPECT_TRUE(warm->isDirty()) << "a preset that was not saved stays to be saved";
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{ "Warm.xml" })) << "no temporary file left";

    store.savePresets();
    EXPECT_NE(readFile(filePath), old);
    EXPECT_FALSE(warm->isDirty());
}

} // namespace
