// Loads arbitrary bytes as the one file of a preset folder, then writes every preset it took
// into a second folder and loads that one: what was read must come back under the same names,
// with the same default.
#include "core/files/ZKFile.h"
#include "params/xml/ZKXmlStates.h"
#include "serialization/ZKPresetFileManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Model : public zk::PresetModel
{
public:
    const std::string& getUniqueId() const override { return id; }
    const std::string& getClassName() const override { return className; }
    std::string id = "ZKIV";
    std::string className = "Invert";
};

// A factory default, as the registries capture from a fresh instance.
class Fresh : public zk::XmlCapable
{
public:
    Fresh() : XmlCapable("RenderPass", "") {}
    zk::XmlNode* writeStateDerived(zk::XmlPool& pool, bool) override { return createElement(pool); }
    void readStateDerived(const zk::XmlNode*) override {}
};

struct Folders
{
    Folders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkfuzz-preset-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
    }
    ~Folders() { std::filesystem::remove_all(root); }
    std::string root;
};

std::vector<std::string> names(const zk::XmlStates& presets)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < presets.getNumStates(true); ++i)
        out.push_back(presets.getState(i).lock()->getName());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folders folders;
    static const long nameMax = ::pathconf(folders.root.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        std::abort();
    const std::string in = folders.root + "/in";
    const std::string out = folders.root + "/out";
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(in);
    {
        std::ofstream file(in + "/Preset.xml", std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    Fresh fresh;
    Model model;
    model.getPresets().pushDefault(fresh, "Default", true, false);
    zk::PresetFileManager store(model, zk::File(in));
    store.loadPresets();
    const zk::XmlStates& presets = model.getPresets();
    if (presets.getNumStates(true) > 2 || !presets.hasDefault())
        std::abort();

    // Written out and read back.
    Model again;
    again.getPresets().pushDefault(fresh, "Default", true, false);
    zk::PresetFileManager written(again, zk::File(out));
    bool comparable = true;
    for (const std::string& name : names(presets))
    {
        // A file may name a preset "Default": the factory one then stands beside it or not at all.
        if (name == "Default")
        {
            comparable = comparable && presets.getNumStates(true) == 1;
            continue;
        }
        // A name the file system cannot hold whole, that strips to nothing, or whose file name is
        // longer than the folder allows has no file of its own: such a preset stays without one.
        const std::string fileName = zk::PresetFileManager::presetFileName(name);
        if (name.find('\0') != std::string::npos || fileName.empty() || long(fileName.size()) > nameMax)
        {
            comparable = false;
            continue;
        }
        const auto state = presets.getStateByName(name).lock();
        const zk::optional<zk::File> file = written.createPresetFile(*state);
        if (!file || !written.writePresetToFile(*state, *file, presets.isDefault(*state)))
            std::abort();
    }
    written.loadPresets();
    if (comparable)
    {
        if (names(again.getPresets()) != names(presets))
            std::abort();
        if (again.getDefaultPresetName() != model.getDefaultPresetName())
            std::abort();
    }
    return 0;
}
