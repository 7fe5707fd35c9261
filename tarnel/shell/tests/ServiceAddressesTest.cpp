// The services' addresses come from the settings document: the updater's feed and the crash
// reports' address, both empty unless config.xml names them, and kept by the next save.

#include "tarnel/shell/tests/ShellTestSupport.h"

#include "tarnel/shell/TNSettingsFile.h"

#include "qn/app/QNCrashReporting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The feed address is read from the application's updater, but the report address is static in
// qn::CrashReporting and outlives each application made here. A case must therefore set it before
// loading, and the fixture must clear it afterwards.
class ServiceAddressesTest : public tntest::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        startApplication();
    }
    void TearDown() override
    {
        // Cleared here because destroying the application does not reset it: a later test in this
        // process would otherwise start with the last case's address.
        qn::CrashReporting::setReportAddress("");
        AccountTest::TearDown();
    }

    juce::File configFile() const { return productDocuments().getChildFile("Preferences/config.xml"); }

    // A fresh settings document loaded from the file as it stands.
    void reload()
    {
        // The earlier document is dropped first, so a feed address seen after the load cannot be
        // one the old updater still held.
        application.reset();
        zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(nullptr);
        application = std::make_unique<tarnel::Application>();
        zk::Zenkit::getInstanceWithoutCreating()->setCurrentApplication(application.get());
        tarnel::SettingsFile file;
        file.loadSettings(*application);
    }
};

TEST_F(ServiceAddressesTest, TheSettingsDocumentGivesBothAddressesEmptyByDefault)
{
    // These four numbers come back joined by dots, 2.1.8.8700, in the query of the expected feed
    // address.
    const std::string version =
        "<versionInfo name=\"Kestrova Tarnel\" majorVersion=\"2\" minorVersion=\"1\" microVersion=\"8\" revision=\"8700\"/>";
    const auto services = [](const std::string& update, const std::string& report) {
        return "<Params name=\"ServicePreferences\"><Param name=\"Update Base Address\" T=\"STRING\" default=\"\" "
               "value=\"" + update + "\"/><Param name=\"Crash Report Address\" T=\"STRING\" default=\"\" value=\"" +
               report + "\"/></Params>";
    };
    // The updater builds the feed from the base address plus a file name and the version. An empty
    // base gives an empty feed, not a bare file name, as the third case shows.
    const struct
    {
        const char* what;
        std::string application;
        std::string feed, report;
    } cases[] = {
        { "no services", "", "", "" },
        { "both set", services("https://u.example/feeds/", "https://r.example/crash"),
          "https://u.example/feeds/tarnel_updates_linux.xml?version=2.1.8.8700", "https://r.example/crash" },
        { "only the report address", services("", "http://127.0.0.1:8/reports"), "", "http://127.0.0.1:8/reports" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A marker no case expects: the load has to overwrite it even when the document has no
        // ServicePreferences, where the result must be empty.
        qn::CrashReporting::setReportAddress("left over");
        ASSERT_TRUE(configFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(configFile().replaceWithText("<Tarnel>" + version + "<Application name=\"Application\">" +
                                                 c.application + "</Application></Tarnel>"));
        reload();
        EXPECT_EQ(application->updater.getFeedAddress(), c.feed);
        EXPECT_EQ(qn::CrashReporting::getReportAddress(), c.report);

        // Saved and read again: the same addresses, and no element for them while both are empty.
        tarnel::SettingsFile file;
        ASSERT_TRUE(file.saveSettings(*application));
        // One address is enough for the element to be written: only the first case, with neither,
        // expects it absent.
        EXPECT_EQ(configFile().loadFileAsString().contains("ServicePreferences"), !c.application.empty());
        // Marked again, so the second reading proves what the save wrote rather than what the
        // first load left.
        qn::CrashReporting::setReportAddress("left over");
        reload();
        EXPECT_EQ(application->updater.getFeedAddress(), c.feed);
        EXPECT_EQ(qn::CrashReporting::getReportAddress(), c.report);
    }
}

} // namespace
