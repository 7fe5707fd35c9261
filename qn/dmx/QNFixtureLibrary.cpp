#include "qn/dmx/QNFixtureLibrary.h"

#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureSelection.h"
#include "params/xml/ZKXmlStates.h"

#include <algorithm>
#include <mutex>

namespace qn {

namespace {

std::mutex instanceLock;
FixtureLibrary* instance = nullptr;

} // namespace

FixtureLibrary::FixtureLibrary()
    : loader([](const juce::File& file) {
          return zk::default_preset_file_preprocess(zk::File(file.getFullPathName().toStdString()));
      })
{
}

FixtureLibrary::~FixtureLibrary() = default;

FixtureLibrary& FixtureLibrary::getInstance()
{
    std::lock_guard guard(instanceLock);
    if (!instance)
        instance = new FixtureLibrary();
    return *instance;
}

FixtureLibrary* FixtureLibrary::getInstanceWithoutCreating()
{
    std::lock_guard guard(instanceLock);
    return instance;
}

void FixtureLibrary::deleteInstance()
{
    FixtureLibrary* gone = nullptr;
    {
        std::lock_guard guard(instanceLock);
        std::swap(gone, instance);
    }
    delete gone;
}

juce::File FixtureLibrary::getDefaultLibraryFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile("default")
        .getChildFile("FixtureLibrary");
}

void FixtureLibrary::setFixturesSourceDirectory(const juce::File& directory)
{
    if (!directory.exists())
        directory.createDirectory();
    if (!directory.isDirectory())
    {
        zk::logPrint(zk::ERROR, "Cannot set file '%s' as fixture source directory.",
                     directory.getFullPathName().toRawUTF8());
        return;
    }
    zk::ScopedLock guard(lock);
    if (FixtureSelection::getInstance().getSelectedFixture())
        FixtureSelection::getInstance().setSelectedFixture(nullptr);
    fixtures.clear();
    sourceDirectory = directory;

    std::vector<juce::File> files;
    if (!findFixtureFiles(files))
    {
        const juce::File defaults = getDefaultLibraryFolder();
        if (!defaults.isDirectory() || !defaults.copyDirectoryTo(sourceDirectory))
        {
            zk::logPrint(zk::ERROR, "%s: Failed copying default fixture library.", "setFixturesSourceDirectory");
            return;
        }
        if (!findFixtureFiles(files))
        {
            zk::logPrint(zk::WARNING, "%s: Default fixture library was copied, but we still couldn't find any fixtures.",
                         "setFixturesSourceDirectory");
            return;
        }
    }
    for (const juce::File& file : files)
        loadFixture(file);
}

juce::File FixtureLibrary::getFixturesSourceDirectory() const
{
    return sourceDirectory;
}

bool FixtureLibrary::findFixtureFiles(std::vector<juce::File>& files) const
{
    zk::ScopedLock guard(lock);
    if (!sourceDirectory.isDirectory())
        return false;
    auto found = sourceDirectory.findChildFiles(juce::File::findFiles, true, "*.xml");
    // The search order of the file system is no order; by path, loads repeat.
    found.sort();
    for (const juce::File& file : found)
        files.push_back(file);
    return !found.isEmpty();
}

void FixtureLibrary::loadFixture(const juce::File& file)
{
    zk::ScopedLock guard(lock);
    std::shared_ptr<Fixture> fixture;
    if (zk::XmlDocumentPtr document = loader(file))
        fixture = Fixture::createFromXml(file, *document);
    if (!fixture)
    {
        // The stand-in saves itself over the file: keep what the file held beside it.
        if (file.existsAsFile())
        {
            const juce::File kept = file.getSiblingFile(file.getFileName() + ".bak");
            kept.deleteFile();
            if (file.moveFileTo(kept))
                zk::logPrint(zk::ERROR, "loadFixture: Could not read fixture '%s', it was kept as '%s'.",
                             file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8());
            else
                zk::logPrint(zk::ERROR, "loadFixture: Could not read fixture '%s' nor keep it as '%s'.",
                             file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8());
        }
        fixture = std::make_shared<Fixture>(file, false);
        // Without a kept copy the stand-in must not overwrite the file.
        if (file.existsAsFile())
            fixture->disableSaving();
        fixture->addParam(Fixture::KindPixels, -1);
        fixture->enableSaving();
    }
    fixtures.push_back(fixture);
}

bool FixtureLibrary::createNewFixture(const juce::File& place, juce::File& newFile)
{
    zk::ScopedLock guard(lock);
    const juce::File folder = place.isDirectory() ? place : place.getParentDirectory();
    newFile = folder.getChildFile("New Fixture.xml");
    for (int number = 2; newFile.exists(); ++number)
        newFile = folder.getChildFile("New Fixture(" + juce::String(number) + ").xml");
    if (!newFile.create())
        return false;
    auto fixture = std::make_shared<Fixture>(newFile, true);
    if (!fixture->save())
        return false;
    fixtures.push_back(fixture);
    return true;
}

bool FixtureLibrary::deleteSelectedFixture()
{
    zk::ScopedLock guard(lock);
    auto selected = FixtureSelection::getInstance().getSelectedFixture();
    if (!selected)
        return false;
    FixtureSelection::getInstance().setSelectedFixture(nullptr);
    selected->getFile().deleteFile();
    auto it = std::find(fixtures.begin(), fixtures.end(), selected);
    if (it == fixtures.end())
        return false;
    fixtures.erase(it);
    return true;
}

bool FixtureLibrary::cloneFixture(const juce::File& file, std::shared_ptr<Fixture>& clone)
{
    zk::ScopedLock guard(lock);
    clone.reset();
    auto source = getFixtureByFile(file);
    if (!source)
        return false;
    const juce::File folder = source->getFile().getParentDirectory();
    juce::String base = source->getFile().getFileNameWithoutExtension() + " - clone";
    while (folder.getChildFile(base + ".xml").exists())
        base += " - clone";
    const juce::File target = folder.getChildFile(base + ".xml");
    if (!source->getFile().copyFileTo(target))
        return false;

    std::shared_ptr<Fixture> copy;
    if (zk::XmlDocumentPtr document = loader(target))
        copy = Fixture::createFromXml(target, *document);
    if (!copy)
    {
        zk::logPrint(zk::ERROR, "%s: Could not load cloned file, it will have a duplicate uuid.", "cloneFixture");
        // A copy with the source's uuid would load as a second fixture of that uuid.
        target.deleteFile();
        return false;
    }
    copy->regenerateUuid();
    copy.reset();
    loadFixture(target);
    clone = fixtures.back();
    return true;
}

std::shared_ptr<Fixture> FixtureLibrary::getFixtureByFile(const juce::File& file) const
{
    zk::ScopedLock guard(lock);
    for (const auto& fixture : fixtures)
        if (fixture->getFile() == file)
            return fixture;
    return {};
}

std::shared_ptr<Fixture> FixtureLibrary::getFixtureByUuid(const juce::String& uuidText) const
{
    zk::ScopedLock guard(lock);
    for (const auto& fixture : fixtures)
        if (fixture->getUuidString() == uuidText)
            return fixture;
    return {};
}

void FixtureLibrary::fixtureSaved(const juce::String& uuidText)
{
    zk::ScopedLock guard(lock);
    mostRecent = getFixtureByUuid(uuidText);
}

std::shared_ptr<Fixture> FixtureLibrary::getMostRecentFixture()
{
    zk::ScopedLock guard(lock);
    if (mostRecent)
        return mostRecent;
    if (fixtures.empty())
        return {};
    std::stable_sort(fixtures.begin(), fixtures.end(),
                     [](const auto& a, const auto& b) { return a->getLastModified() > b->getLastModified(); });
    return fixtures.front();
}

size_t FixtureLibrary::getNumFixtures() const
{
    zk::ScopedLock guard(lock);
    return fixtures.size();
}

void FixtureLibrary::forEachFixture(const std::function<void(uint64_t, const std::shared_ptr<Fixture>&)>& function) const
{
    zk::ScopedLock guard(lock);
    for (size_t i = 0; i < fixtures.size(); ++i)
        function(uint64_t(i), fixtures[i]);
}

} // namespace qn
