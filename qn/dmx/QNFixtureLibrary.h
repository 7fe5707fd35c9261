#pragma once

#include "core/threads/ZKCriticalSection.h"
#include "core/xml/ZKXmlUtils.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qn {

class Fixture;

// The application's fixture definitions, one XML file each in the source folder. A folder without
// fixture files receives the default library, the folder "default/FixtureLibrary" beside the
// executable. A file that cannot be read as a fixture is renamed to "<name>.xml.bak" before the
// fresh fixture that stands in for it saves itself, so its content is never lost.
//
// Every operation but getFixturesSourceDirectory holds the recursive "FixtureLibrary" lock.
class FixtureLibrary
{
public:
    using Loader = std::function<zk::XmlDocumentPtr(const juce::File&)>;

    static FixtureLibrary& getInstance();
    static FixtureLibrary* getInstanceWithoutCreating();
    static void deleteInstance();

    // The default library's folder; tests point it at their build tree's copy.
    static juce::File getDefaultLibraryFolder();

    void setFixturesSourceDirectory(const juce::File& directory);
    juce::File getFixturesSourceDirectory() const;
    bool findFixtureFiles(std::vector<juce::File>& files) const;
    void loadFixture(const juce::File& file);

    bool createNewFixture(const juce::File& place, juce::File& newFile);
    bool deleteSelectedFixture();
    bool cloneFixture(const juce::File& file, std::shared_ptr<Fixture>& clone);

    std::shared_ptr<Fixture> getFixtureByFile(const juce::File& file) const;
    std::shared_ptr<Fixture> getFixtureByUuid(const juce::String& uuidText) const;
    void fixtureSaved(const juce::String& uuidText);
    std::shared_ptr<Fixture> getMostRecentFixture();
    size_t getNumFixtures() const;
    void forEachFixture(const std::function<void(uint64_t, const std::shared_ptr<Fixture>&)>& function) const;

    FixtureLibrary(const FixtureLibrary&) = delete;
    FixtureLibrary& operator=(const FixtureLibrary&) = delete;
    ~FixtureLibrary();

private:
    FixtureLibrary();

    mutable zk::CriticalSection lock{false, "FixtureLibrary"};
    std::vector<std::shared_ptr<Fixture>> fixtures;
    std::shared_ptr<Fixture> mostRecent;
    juce::File sourceDirectory;
    Loader loader;
};

} // namespace qn
