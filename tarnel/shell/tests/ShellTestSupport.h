/*
 * Redirects process-wide state (environment variables, two folder roots, the core library's root)
 * so that a test can run the application's code without touching the real account. AccountTest
 * points it all into one fresh folder before each test and undoes it afterwards, with a ScopedEnv
 * holding each variable's earlier value. The core root and application exist only in tests that
 * call startApplication. JuceLog is independent: it captures for as long as it lives.
 */
#pragma once

// A temporary account for the application's folders: HOME with a Documents folder,
// XDG_DATA_HOME, the common data root and the executable folder all inside one temporary folder,
// a core library root with the application registered, and the JUCE log captured.

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNFolders.h"

#include "core/ZKZenkit.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tntest {

using qntest::makeTemporaryFolder;

class JuceLog : public juce::Logger
{
public:
    JuceLog() { juce::Logger::setCurrentLogger(this); }
    ~JuceLog() override { juce::Logger::setCurrentLogger(nullptr); }

    // Returns a copy taken under the lock, so a caller can walk it while other threads still log.
    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return captured;
    }
    // Matches a whole line: "Quit" does not find "Quit now".
    bool contains(const juce::String& line) const { return lines().contains(line); }

protected:
    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> hold(lock);
        captured.add(message);
    }

private:
    mutable std::mutex lock;
    juce::StringArray captured;
};

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name(name)
    {
        // An unset variable leaves `saved` empty, so the destructor unsets it again instead of
        // setting it to "".
        if (const char* old = std::getenv(name))
            saved = old;
        set(value);
    }
    ~ScopedEnv() { set(saved); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Only the pointer is kept, so the name must outlive this object, as a literal does.
    const char* name;
    std::optional<std::string> saved;
};

class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTemporaryFolder("tarnel-account");
        ASSERT_TRUE(root.isDirectory());
        home = root.getChildFile("home");
        ASSERT_TRUE(home.getChildFile("Documents").createDirectory().wasOk());
        homeEnv.emplace("HOME", home.getFullPathName().toStdString());
        dataEnv.emplace("XDG_DATA_HOME", root.getChildFile("data").getFullPathName().toStdString());
        tarnel::setCommonDataRoot(root.getChildFile("common"));
        tarnel::setExecutableFolderOverride(root.getChildFile("app"));
    }

    void TearDown() override
    {
        // Application and core root go while the overrides still stand, so whatever they write to
        // those folders on the way out lands in the temporary one, deleted last.
        application.reset();
        if (zk::Zenkit::getInstanceWithoutCreating())
            zk::Zenkit::deleteInstance();
        tarnel::setExecutableFolderOverride(juce::File());
        tarnel::setCommonDataRoot(juce::File());
        dataEnv.reset();
        homeEnv.reset();
        root.deleteRecursively();
    }

    // The core library's root with a new settings document registered.
    void startApplication()
    {
        zk::Zenkit::create(0);
        application = std::make_unique<tarnel::Application>();
        // Passes a raw pointer; the fixture keeps ownership.
        zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(application.get());
    }

    juce::File documents() const { return home.getChildFile("Documents"); }
    juce::File productDocuments() const { return documents().getChildFile("Kestrova Tarnel"); }

    juce::File root;
    juce::File home;
    std::optional<ScopedEnv> homeEnv;
    std::optional<ScopedEnv> dataEnv;
    std::unique_ptr<tarnel::Application> application;
};

} // namespace tntest
