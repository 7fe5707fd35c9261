// The conversion model over a presets folder of its own: the default preset it adds to a folder
// without one (once), preset files that do not parse beside good ones, settings made from a
// preset, and the settings' deletion signal.

#include "tarnel/conversion/QNConversionModel.h"

#include "core/files/ZKFile.h"
#include "core/signals/ZKUsePtr.h"
#include "core/xml/ZKXmlUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test works in a temporary directory of its own. The presets folder inside it is not created
// here, so a model starts without one unless the test makes it.
class ConversionModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing X characters in place and creates the directory, so the
        // pattern must be a writable array and not a pointer to a literal.
        char pattern[] = "/tmp/zk_conversion_model_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root + "/Presets";
    }
    void TearDown() override { fs::remove_all(root); }

    // File name to content, for every file in the presets folder.
    std::map<std::string, std::string> filesOnDisk() const
    {
        std::map<std::string, std::string> files;
        // directory_iterator throws on a missing directory, so a missing folder is reported as an
        // empty map.
        if (!fs::exists(folder))
            return files;
        for (const auto& entry : fs::directory_iterator(folder))
        {
            // Binary mode keeps the bytes exact, and the map sorts by file name. Two snapshots can
            // then be compared with == whatever order the directory lists its files in.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            files[entry.path().filename().string()] = content.str();
        }
        return files;
    }

    void writeFile(const std::string& name, const std::string& content) const
    {
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the content is on disk when
        // this returns.
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
    }

    std::vector<std::string> presetNames(const qn::ConversionModel& model) const
    {
        std::vector<std::string> names;
        const zk::XmlStates& presets = model.getPresets();
        // States are handed out as weak pointers, so each is locked before use and one that has
        // gone is skipped. Names come in the model's order; tests that don't depend on it sort
        // them.
        for (size_t i = 0; i < presets.getNumStates(true); ++i)
            if (auto state = presets.getState(i).lock())
                names.push_back(state->getName() + (presets.isDefault(*state) ? " (default)" : ""));
        return names;
    }

    std::string root;
    std::string folder;
};

TEST_F(ConversionModelTest, AnEmptyFolderGetsOneDefaultPresetOnce)
{
    for (bool folderExists : { false, true })
    {
        SCOPED_TRACE(folderExists ? "empty folder" : "no folder");
        fs::remove_all(folder);
        if (folderExists)
            fs::create_directories(folder);
        {
            // The inner scope destroys the model before the folder is read, so the checks after it
            // see what the model left on disk.
            qn::ConversionModel model(folder);
            EXPECT_EQ(model.getPresets().getNumStates(true), 0u) << "nothing before loading";
            model.loadPresets();
            EXPECT_EQ(presetNames(model), (std::vector<std::string>{ "TLX 3 Normal Quality No Alpha (default)" }));
            const auto state = model.getPresets().getDefaultState().lock();
            ASSERT_TRUE(state);
            qn::ConversionSettings defaults;
            // The pool backs the node that writeState builds, so it has to live until the node has
            // been turned into text. Comparing the texts compares the whole content and not node
            // addresses.
            auto pool = std::make_unique<zk::XmlPool>();
            EXPECT_EQ(zk::XmlUtils::nodeToString(state->getNode()),
                      zk::XmlUtils::nodeToString(defaults.writeState(*pool, true)));
        }
        const auto files = filesOnDisk();
        // Must stop the test on failure, since the lines below dereference files.begin().
        ASSERT_EQ(files.size(), 1u);
        ASSERT_EQ(files.begin()->first, "TLX 3 Normal Quality No Alpha.xml");
        auto document = zk::XmlUtils::loadXmlFromString(files.begin()->second, true);
        ASSERT_TRUE(document);
        const zk::XmlNode* preset = document->first_node("Preset");
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(zk::readFirstAttribute(preset, "uniqueId"), std::string("CONVERSION"));
        EXPECT_EQ(zk::readFirstAttribute(preset, "className"), std::string("Conversion"));
        EXPECT_EQ(zk::readFirstAttribute(preset, "default"), std::string("1"));
        EXPECT_EQ(zk::readFirstAttribute(preset, "name"), std::string("TLX 3 Normal Quality No Alpha"));
        // The settings sit in a child element of the preset, named like its className attribute.
        ASSERT_NE(preset->first_node("Conversion"), nullptr);

        // A second model, and a second load, on the same folder add nothing.
        qn::ConversionModel again(folder);
        again.loadPresets();
        again.loadPresets();
        EXPECT_EQ(presetNames(again), (std::vector<std::string>{ "TLX 3 Normal Quality No Alpha (default)" }));
        // Compares contents as well as names, so rewriting the existing file with different bytes
        // would fail too.
        EXPECT_EQ(filesOnDisk(), files);
    }
}

TEST_F(ConversionModelTest, ADamagedPresetFileIsSkippedAndLeftAlone)
{
    // A good preset written by a model of its own.
    {
        // Loading first puts the default preset in the folder, so it holds two good files once
        // "Web" is pushed. There is no explicit save: the push has to reach the disk by the time
        // the writer is gone.
        qn::ConversionModel writer(folder);
        writer.loadPresets();
        qn::ConversionSettings web;
        web.setCodec("TLX 4");
        web.name = "Web";
        writer.getPresets().pushState(web, "Web", true, false);
    }
    // The truncated file carries the right identifiers and default="1", so a half-read preset
    // could take over as the default. The binary one needs the explicit length 4, because a string
    // built from the literal alone would end at its leading zero byte. The last is well-formed XML
    // with a different root element.
    const std::map<std::string, std::string> damages = {
        { "Truncated.xml", "<Preset name=\"Truncated\" uniqueId=\"CONVERSION\" className=\"Conversion\" default=\"1\"><Conv" },
        { "Binary.xml", std::string("\0\xff\xfe<", 4) },
        { "Not a preset.xml", "<Other name=\"x\"/>" },
    };
    for (const auto& [name, content] : damages)
        writeFile(name, content);
    // Taken after the damaged files are written, so the final comparison also fails if loading or
    // saving deletes or repairs one of them.
    const auto before = filesOnDisk();

    qn::ConversionModel model(folder);
    model.loadPresets();
    auto names = presetNames(model);
    // Sorting makes the check independent of the order in which the files were loaded.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{ "TLX 3 Normal Quality No Alpha (default)", "Web" }));
    const auto web = model.getPresets().getStateByName("Web").lock();
    ASSERT_TRUE(web);
    EXPECT_EQ(model.createSettings(*web)->getCodec()->getName(), "TLX 4");
    model.savePresets();
    EXPECT_EQ(filesOnDisk(), before) << "a failed read changes nothing on disk";
}

TEST_F(ConversionModelTest, SettingsFromAPresetTakeThePresetsName)
{
    qn::ConversionModel model(folder);
    model.loadPresets();
    qn::ConversionSettings stored;
    // Deliberately different from the name "Web" it is pushed under, to show which of the two the
    // created settings take.
    stored.name = "Old";
    stored.outputPath = qn::ConversionSettings::PresetSubDirectory{};
    stored.size = qn::ConversionSettings::Size{ 1280, 720 };
    ASSERT_TRUE(model.getPresets().pushState(stored, "Web", true, false));
    const auto preset = model.getPresets().getStateByName("Web").lock();
    ASSERT_TRUE(preset);

    int loaded = 0;
    std::shared_ptr<qn::ConversionSettings> settings = model.createSettings(*preset);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->name, "Web");
    EXPECT_TRUE(*settings == stored);
    // The preset's name becomes a folder beside the source file: /a/b/c.mov gives /a/b/Web. The
    // result thus depends on createSettings having set the name.
    EXPECT_EQ(settings->getOutputDirectory(zk::File("/a/b/c.mov")).getFullPath(), "/a/b/Web");
    // The read announced itself: a copy made the same way counts one Loaded.
    qn::ConversionSettings counted;
    // Immediate delivery runs the delegate inside readState, so the count is ready without a
    // message loop. Updates other than Loaded add 0.
    zk::Delegate<qn::ConversionSettings::Update> delegate(
        [&](qn::ConversionSettings::Update u) { loaded += u == qn::ConversionSettings::Loaded; }, zk::TTM_IMMEDIATE);
    // Attached before the read. Settings returned by createSettings have already been read, too
    // late to observe it, which is why this part calls readState itself.
    counted.update.attachDelegate(&delegate);
    counted.readState(preset->getNode(), false);
    EXPECT_EQ(loaded, 1);

    // Default settings from the model are what a fresh object holds.
    EXPECT_TRUE(*model.makeSettings() == qn::ConversionSettings());
}

// The deleter's signal fires while the settings still exist, after the last owner let go.
TEST_F(ConversionModelTest, DeletionSignalFiresBeforeTheSettingsGo)
{
    qn::ConversionModel model(folder);
    std::shared_ptr<qn::ConversionSettings> settings = model.makeSettings();
    settings->name = "Watched";
    // The handle observes without owning, so it does not delay the deletion. It is already empty
    // when the signal fires, hence "released" in the expected event.
    zk::use_ptr<qn::ConversionSettings> handle(settings);
    // The watcher needs a raw pointer: a captured shared_ptr would keep the settings alive and the
    // signal would not fire, and the handle is null by then.
    const qn::ConversionSettings* raw = settings.get();
    zk::Signal<>* deletion = zk::getDeletionSignal(settings);
    ASSERT_NE(deletion, nullptr);

    // A signal the settings subscribe to: their subscription detaches only when they are deleted.
    zk::Signal<> external;
    settings->subscriptions.when(external).call([] {});
    ASSERT_EQ(settings->subscriptions.getNumDelegates(), 1u);
    std::vector<std::string> events;
    zk::Delegate<> watcher(
        [&] {
            // Reading the settings here is safe only because they have not been deleted yet.
            events.push_back(raw->name + (handle.get() ? " held" : " released") +
                             (raw->subscriptions.getNumDelegates() == 1 ? " subscribed" : " gone"));
        },
        zk::TTM_IMMEDIATE);
    deletion->attachDelegate(&watcher);

    // With a second owner, the first reset must fire nothing. The second reset drops the last
    // reference and runs the deleter, and with it the watcher, before it returns.
    std::shared_ptr<qn::ConversionSettings> second = settings;
    settings.reset();
    EXPECT_TRUE(events.empty());
    second.reset();
    EXPECT_EQ(events, (std::vector<std::string>{ "Watched released subscribed" }));
    EXPECT_EQ(handle.get(), nullptr);
}

TEST_F(ConversionModelTest, ConversionsWithoutAConverterEndAtOnce)
{
    qn::ConversionModel model(folder);
    // The source file does not exist and the tracker comes back already aborted, so there is
    // nothing to wait for. It still carries its settings, but its output path is empty.
    auto tracker = model.convert(zk::File(root + "/missing.mov"), std::nullopt, model.makeSettings());
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->getState(), qn::ConversionTracker::Aborted);
    EXPECT_TRUE(tracker->getOutputPath().empty());
    ASSERT_TRUE(tracker->getSettings());
    // Cancelling and clearing must cope with a tracker that has already ended; afterwards the
    // model counts no conversions and has no output file for it.
    model.cancelConversion(tracker.get());
    model.clearFinishedConversions();
    EXPECT_EQ(model.getNumConversions(), 0u);
    EXPECT_FALSE(model.getOutputFile(tracker.get()));
    EXPECT_EQ(model.getUniqueId(), "CONVERSION");
    EXPECT_EQ(model.getClassName(), "Conversion");
}

} // namespace

// The factory presets the build places beside the program read, through the model, as the
// settings their names promise: each its own codec, format and size, none the default.
TEST_F(ConversionModelTest, FactoryPresetsReadAsTheirNamesPromise)
{
    fs::create_directories(folder);
    // The presets are copied because loading adds a default preset to a folder without one, and
    // that file must not end up in the source tree. copy_file does not create directories, so the
    // folder is made first.
    for (const auto& entry : fs::directory_iterator(std::string(ZK_SOURCE_DIR) + "/tarnel/shell/default/Presets"))
        fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());

    qn::ConversionModel model(folder);
    model.loadPresets();
    const struct
    {
        const char* name;
        const char* codec;
        const char* format;
        zk::AutoSize autoSize;
        int width, height; // 0: no size stored
    } cases[] = {
        { "Fast", "TLX 3", "Normal Quality, No Alpha", zk::AutoSize_Fit, 1280, 720 },
        { "Motion JPEG 1920x1080", "Motion JPEG", "Normal Quality", zk::AutoSize_Fill, 1920, 1080 },
        { "TLX 3 High Quality With Alpha", "TLX 3", "High Quality, With Alpha", zk::AutoSize_Fit, 0, 0 },
        { "TLX 4 UV Map", "TLX 4", "UV Map", zk::AutoSize_Fit, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto preset = model.getPresets().getStateByName(c.name).lock();
        ASSERT_TRUE(preset);
        EXPECT_FALSE(model.getPresets().isDefault(*preset));
        const auto settings = model.createSettings(*preset);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->getCodec()->getName(), c.codec);
        EXPECT_EQ(settings->format.name, c.format);
        EXPECT_EQ(settings->autoSize, c.autoSize);
        if (c.width)
        {
            // The size is optional, so it is checked before being dereferenced.
            ASSERT_TRUE(settings->size);
            EXPECT_EQ(settings->size->width, c.width);
            EXPECT_EQ(settings->size->height, c.height);
        }
    }
    // None of them is the default, so the built-in default joins them.
    EXPECT_TRUE(model.getPresets().getStateByName("TLX 3 Normal Quality No Alpha").lock());
}
