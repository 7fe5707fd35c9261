#pragma once

// Footage records downloaded by the browser from the loopback footage server into a folder of
// the test, shown in the Queue tab of the real browser view.

// The loopback server and its helpers live with the browser's own tests.
#undef ZK_TEST_DATA_DIR
#define ZK_TEST_DATA_DIR ZK_SOURCE_DIR "/tarnel/browser/tests/data"

#include "tarnel/browser/controller/tests/MediaBrowserTestSupport.h"
#include "tarnel/browser/tests/DownloadTestSupport.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace footagebrowsertest {

using Task = tarnel::DownloadTask;
using Plan = std::map<std::string, juce::var>;
using tarnel::CollectionID;

class FootageDownloadsTest : public browsertest::MediaBrowserTest
{
public:
    void SetUp() override
    {
        browsertest::MediaBrowserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        downloadFolder = output.getChildFile("Downloads");
        ASSERT_TRUE(downloadFolder.createDirectory());
        view().setCurrentCollection(CollectionID::Queue);
    }

    void TearDown() override
    {
        // The tasks stop with the browser, before their server goes.
        browser.reset();
        server.reset();
        tarnel::setFootageEndpoints({});
        browsertest::MediaBrowserTest::TearDown();
    }

    // False when python3 cannot serve here.
    bool serve(const Plan& plan)
    {
        server.reset();
        server = std::make_unique<footagetest::FootageServer>(plan);
        if (!server->ready())
            return false;
        downloadtest::pointShopAt(*server);
        return true;
    }

    // A record of the option with files "clip0", "clip1", ... (file ids 11, 12, ...), downloaded
    // into "<name>_MOV_HD" of the test's folder.
    tarnel::FootageData record(int option, const juce::String& name, int files)
    {
        tarnel::FootageData made = downloadtest::makeRecord(downloadFolder, files);
        made.fileOptions.getReference(0).id = option;
        made.name = name;
        made.footageId = option;
        return made;
    }

    static std::string shopTarget(int option, int fileIndex)
    {
        return "/shop/download.php?ffo_id=" + std::to_string(option) + "&ffi_id=" + std::to_string(11 + fileIndex);
    }

    long long add(const tarnel::FootageData& made)
    {
        const auto id = bin->getDownloadCollection()->add(std::make_shared<tarnel::FootageData>(made));
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }

    Task* task(long long id) const
    {
        const auto it = browser->downloads.find(id);
        return it == browser->downloads.end() ? nullptr : it->second.get();
    }

    // The record's item view, once the Queue tree shows it.
    MediaItemView* shownView(long long id)
    {
        MediaItemView* found = nullptr;
        until([&] {
            MediaTreeItem* row = tree(CollectionID::Queue).findItem(id);
            found = row ? row->getView() : nullptr;
            return found != nullptr;
        });
        return found;
    }

    // An archive of the files under the entry names, written by python3's zipfile.
    juce::File zipFiles(const std::string& name, const std::vector<std::pair<std::string, juce::File>>& entries)
    {
        const juce::File out = output.getChildFile(name);
        zk::testing::Argv argv{ "python3", "-c",
                                "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                "    for i in range(2, len(sys.argv), 2):\n"
                                "        z.write(sys.argv[i + 1], arcname=sys.argv[i])\n",
                                out.getFullPathName().toStdString() };
        for (const auto& [entry, file] : entries)
        {
            argv.push_back(entry);
            argv.push_back(file.getFullPathName().toStdString());
        }
        const auto result = zk::testing::run(argv, zk::testing::Output::CaptureWithErrors);
        EXPECT_TRUE(result.ok()) << result.output;
        return result.ok() ? out : juce::File();
    }

    // A text archive of the entries.
    juce::File zipTexts(const std::string& name, const std::vector<downloadtest::Entry>& entries)
    {
        return downloadtest::makeZip(output.getChildFile(name), entries);
    }

    static juce::var trickle(int bytes, int perSecond)
    {
        return footagetest::answer({ { "trickle", juce::var(juce::Array<juce::var>{
                                                      juce::var(juce::String::repeatedString("x", bytes)),
                                                      juce::var(perSecond) }) } });
    }

    juce::File downloadFolder;
    std::unique_ptr<footagetest::FootageServer> server;
};

} // namespace footagebrowsertest
