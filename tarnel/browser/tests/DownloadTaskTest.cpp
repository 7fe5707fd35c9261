/*
 * Runs real download tasks against loopback servers that answer from a prepared plan, then checks
 * the end state, the reported progress and the files on disk. The task tests share one path: empty
 * the folders, make archives, start a server, point the endpoints at it, build a record, run the
 * task and wait for its end or stop it midway. The hostile cases also compare snapshots of the
 * whole tree from before and after. The remaining tests call the file name rule and the streaming
 * HTTP transfer directly, without a task.
 */
#include "tarnel/browser/tests/DownloadTestSupport.h"

#include "qn/update/QNHttpTransfer.h"
#include "qn/widgets/tests/JuceLoop.h"
#include "qn/widgets/tests/TemporaryFolder.h"

#include <unistd.h>

#include <functional>
#include <optional>

// The loopback server is tests/data/footage_server.py (ZK_TEST_DATA_DIR); archives come from
// python3's zipfile.

namespace {

using namespace downloadtest;
using footagetest::answer;
using footagetest::FootageServer;
using Task = tarnel::DownloadTask;
using Plan = std::map<std::string, juce::var>;

juce::String read(const juce::File& file)
{
    return file.loadFileAsString();
}

bool contains(const std::vector<juce::String>& list, const juce::String& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Whether the texts occur in this order (others may come between).
bool inOrder(const std::vector<juce::String>& list, const std::vector<juce::String>& wanted)
{
    // One pass is enough: "next" moves on only when the text it waits for turns up. With A and C
    // wanted, the list A, B, C brings it to 2 and succeeds, while C, A stops at 1. An empty wish
    // list always succeeds.
    size_t next = 0;
    for (const auto& text : list)
        if (next < wanted.size() && text == wanted[next])
            ++next;
    return next == wanted.size();
}

// The download folder and the scratch folder for archives are siblings under one temporary root,
// so a snapshot of the root also shows what a task does beside its download folder.
class DownloadTaskTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The body and the archive jobs run side by side.
        zk::TaskManager::Instance(8);
        root = qntest::makeTemporaryFolder("download-task");
        folder = root.getChildFile("Downloads");
        scratch = root.getChildFile("scratch");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(scratch.createDirectory());
    }

    void TearDown() override
    {
        // The endpoints belong to the process, not to the fixture. googletest calls this after a
        // skipped or failed test as well, so the address of a finished server does not reach the
        // next test.
        tarnel::setFootageEndpoints({});
        root.deleteRecursively();
    }

    // Archives are made in scratch, never in the download folder, so an archive found there was
    // put there by the task or by a scenario's own preparation.
    juce::File zip(const std::string& name, const std::vector<Entry>& entries)
    {
        return makeZip(scratch.getChildFile(name), entries);
    }

    // The files directly in a folder, hidden ones too.
    static std::set<std::string> names(const juce::File& dir)
    {
        std::set<std::string> out;
        for (const auto& [path, kind] : snapshot(dir))
            if (path != dir.getFullPathName().toStdString())
                out.insert(path.substr(dir.getFullPathName().length() + 1));
        return out;
    }

    juce::File root, folder, scratch;
};

// How the task ends against each kind of answer, and what it leaves in the download folder.
TEST_F(DownloadTaskTest, EndsAsTheShopAnswers)
{
    struct Scenario
    {
        const char* name;
        // The number of file ids in the record, each of which stands for one archive. With more
        // than one, the status line adds its count, as in "(1 / 2)".
        int files;
        // A function and not a finished plan, because the table is built once while scratch is
        // emptied before each scenario. Archives made along with the table would be gone by the
        // time they are served.
        std::function<Plan(DownloadTaskTest&)> plan;
        // Called after the endpoints, the record and the environment have been set up and before
        // the task is made, so it can override each of them. It may be empty.
        std::function<void(const juce::File& folder, tarnel::FootageData&, Task::Environment&)> prepare;
        Task::State end;
        std::map<std::string, juce::String> present = {}; // path in the download folder -> contents ("" any)
        std::vector<std::string> absent = {};
        std::vector<juce::String> texts = {}; // status lines, in this order
        // Stronger than "absent": nothing at all may be left, hidden files included.
        bool folderEmpty = false;
        // Works in both directions. When true, the ConnectionLost state and a progress of -1 must
        // have been reported; when false, neither may occur.
        bool lostConnection = false;
        // Keys of single entries in the task's file status: the entry's name without its folders
        // and extension, so "clips/z.mov" is "z".
        std::vector<juce::String> doneKeys = {};
    };
    // The last entry lies in a subfolder of the archive. Unpacking drops that folder: clips/z.mov
    // is expected as Clouds_MOV_HD/z.mov, and a folder "clips" must not appear.
    const Entry x{ "x.mov", "a-x" }, y{ "y.mov", "a-y" }, z{ "clips/z.mov", "a-z" };
    // The shop answers with a redirect and the archive waits at its target. The local name, a.zip,
    // comes from that target and not from the shop's address.
    auto oneFile = [x, y, z](DownloadTaskTest& t) {
        const juce::File a = t.zip("a.zip", { x, y, z });
        return Plan{ { shopTarget(0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(a) } };
    };
    const std::vector<Scenario> scenarios = {
        { "two files of three entries", 2,
          [x, y, z](DownloadTaskTest& t) {
              const juce::File a = t.zip("a.zip", { x, y, z });
              const juce::File b = t.zip("b.zip", { { "u.mov", "b-u" }, { "v.mov", "b-v", -1, "", true }, { "w/w.mov", "b-w" } });
              // The second target carries a query. It belongs to the request but not to the file
              // name, so the status line must say b.zip.
              return Plan{ { shopTarget(0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(a) },
                           { shopTarget(1), redirect("/files/b.zip?token=1") }, { "/files/b.zip?token=1", fileAnswer(b) } };
          },
          {}, Task::Done,
          { { "Clouds_MOV_HD/x.mov", "a-x" }, { "Clouds_MOV_HD/y.mov", "a-y" }, { "Clouds_MOV_HD/z.mov", "a-z" },
            { "Clouds_MOV_HD/u.mov", "b-u" }, { "Clouds_MOV_HD/v.mov", "b-v" }, { "Clouds_MOV_HD/w.mov", "b-w" } },
          { "a.zip", "b.zip", "Clouds_MOV_HD/clips", "a.zip.part" },
          { "Downloading a.zip... (1 / 2)", "Downloading b.zip... (2 / 2)", "Done" }, false, false, { "x", "z", "w" } },
        { "no Location", 1, [](DownloadTaskTest&) { return Plan{ { shopTarget(0), footagetest::body("who?") } }; }, {},
          Task::NotAuthorised, {}, {}, {}, true },
        { "a body cut mid-way, then whole", 1,
          [x, y, z](DownloadTaskTest& t) {
              const juce::File a = t.zip("a.zip", { x, y, z });
              // The answer announces the archive's full size but ends after 100 bytes, which the
              // task has to see as a lost connection. The sequence then serves the whole archive
              // to the retry that follows the countdown.
              const juce::var cut = answer({ { "body_file", a.getFullPathName() }, { "cut", 100 },
                                             { "length", static_cast<int>(a.getSize()) } });
              return Plan{ { shopTarget(0), redirect("/files/a.zip") }, { "/files/a.zip", sequence({ cut, fileAnswer(a) }) } };
          },
          {}, Task::Done, { { "Clouds_MOV_HD/x.mov", "a-x" } }, { "a.zip", "a.zip.part" },
          { "Downloading a.zip...", "Retry in 10 sec...", "Retry in 9 sec...", "Retry in 2 sec...", "Retry in 1 sec...",
            "Downloading a.zip...", "Done" },
          false, true },
        { "a length not told", 1,
          [](DownloadTaskTest&) {
              // Without a length the task cannot tell when the file is complete, so it is expected
              // to give up and leave nothing behind.
              return Plan{ { shopTarget(0), redirect("/files/a.zip") },
                           { "/files/a.zip", answer({ { "chunked_forever", true } }) } };
          },
          {}, Task::Error, {}, {}, {}, true },
        { "a download folder that is missing", 1, oneFile,
          [](const juce::File& f, tarnel::FootageData&, Task::Environment&) { f.deleteRecursively(); }, Task::Error, {},
          { "a.zip", "a.zip.part", "Clouds_MOV_HD" } },
        { "a complete file already there", 1,
          [](DownloadTaskTest& t) {
              // The shop's copy differs: were its body read, the entries would say so.
              const juce::File b = t.zip("b.zip", { { "x.mov", "b-x" } });
              // The archive served as a.zip and the one already in the folder each hold one x.mov
              // of three bytes. Only the contents, "a-x" or "b-x", tell which of them was
              // unpacked.
              return Plan{ { shopTarget(0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(b) } };
          },
          [](const juce::File& f, tarnel::FootageData&, Task::Environment&) {
              // This archive was there before the task, and it is expected to stay after
              // unpacking, unlike an archive the task has fetched itself.
              makeZip(f.getChildFile("a.zip"), { { "x.mov", "a-x" } });
          },
          Task::Done, { { "a.zip", "" }, { "Clouds_MOV_HD/x.mov", "a-x" } }, { "a.zip.part" } },
        { "too little space", 1, oneFile,
          [](const juce::File&, tarnel::FootageData&, Task::Environment& e) {
              // The free space comes from the environment, so a full disk can be played without
              // filling one. An archive of three entries is larger than 100 bytes.
              e.freeBytes = [](const juce::File&) { return int64_t{ 100 }; };
          },
          Task::NoSpaceLeft, {}, {}, {}, true },
        { "a corrupt entry", 1,
          [](DownloadTaskTest& t) {
              // One damaged entry ends the task in Error but does not undo the rest: good.mov
              // stays, the archive is kept, and neither bad.mov nor its hidden part file remains.
              const juce::File a = t.zip("a.zip", { { "good.mov", "fine" }, { "bad.mov", "", 5000, "", true, -1, true } });
              return Plan{ { shopTarget(0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(a) } };
          },
          {}, Task::Error, { { "a.zip", "" }, { "Clouds_MOV_HD/good.mov", "fine" } },
          { "Clouds_MOV_HD/bad.mov", "Clouds_MOV_HD/.bad.mov.part" } },
        { "no shop at the address (the network, not the session)", 1, oneFile,
          [](const juce::File&, tarnel::FootageData&, Task::Environment&) {
              // Nothing listens on port 1 of this host.
              tarnel::FootageEndpoints e = tarnel::getFootageEndpoints();
              // This replaces the address set by pointShopAt(), which has already run. The refused
              // connection must end in Error and not in NotAuthorised, and since no body had begun
              // it does not count as a lost connection.
              e.shopBase = "http://127.0.0.1:1/shop/download.php";
              tarnel::setFootageEndpoints(e);
          },
          Task::Error, {}, {}, {}, true },
        { "a body cut, then refused for good", 1,
          [x, y, z](DownloadTaskTest& t) {
              const juce::File a = t.zip("a.zip", { x, y, z });
              const juce::var cut = answer({ { "body_file", a.getFullPathName() }, { "cut", 100 },
                                             { "length", static_cast<int>(a.getSize()) } });
              // The cut body leads to a countdown and a retry, but the 404 that meets the retry is
              // final. The task ends in Error without a second round, and the part file is
              // removed.
              return Plan{ { shopTarget(0), redirect("/files/a.zip") },
                           { "/files/a.zip", sequence({ cut, footagetest::body("gone", 404) }) } };
          },
          {}, Task::Error, {}, { "a.zip", "a.zip.part" }, { "Retry in 1 sec..." }, false, true },
        { "one name in two archives, and an empty entry", 2,
          [](DownloadTaskTest& t) {
              const juce::File a = t.zip("a.zip", { { "x.mov", "a-x" }, { "empty.mov", "" } });
              const juce::File b = t.zip("b.zip", { { "x.mov", "b-x" } });
              // Both archives want to write x.mov and may be unpacked at the same time, so either
              // content can win and the table leaves it open. What counts is that one whole file
              // results, that the empty entry exists too, and that no hidden part file is left.
              return Plan{ { shopTarget(0), redirect("/files/a.zip") }, { "/files/a.zip", fileAnswer(a) },
                           { shopTarget(1), redirect("/files/b.zip") }, { "/files/b.zip", fileAnswer(b) } };
          },
          {}, Task::Done, { { "Clouds_MOV_HD/x.mov", "" }, { "Clouds_MOV_HD/empty.mov", "" } },
          { "Clouds_MOV_HD/.x.mov.part", "Clouds_MOV_HD/.x.mov.2.part", "a.zip", "b.zip" } },
        { "no encoding selected", 1, [](DownloadTaskTest&) { return Plan{}; },
          [](const juce::File&, tarnel::FootageData& r, Task::Environment&) { r.formatIndex = 3; }, Task::Done, {}, {},
          { "Done" }, true },
    };

    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        for (const auto& child : scratch.findChildFiles(juce::File::findFiles, false))
            child.deleteFile();
        // One scenario deletes the download folder itself, so it is made again before being
        // emptied for the next.
        folder.createDirectory();
        for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
            child.deleteRecursively();
        // Only now may archives be made: the loops above would have deleted them.
        const Plan plan = s.plan(*this);
        FootageServer server(plan);
        if (!server.ready())
            GTEST_SKIP() << "python3 cannot start the loopback server here";
        pointShopAt(server);
        tarnel::FootageData record = makeRecord(folder, s.files);
        Task::Environment environment = quickEnvironment();
        if (s.prepare)
            s.prepare(folder, record, environment);

        auto task = std::make_unique<Task>(record, environment);
        // The recorder is attached before run() so that the first states and status lines are not
        // missed.
        Recorder recorder(*task);
        task->run();
        ASSERT_TRUE(waitForEnd(*task)) << "state " << task->getState();
        task->stop();

        // Read after stop(), which shows as well that stopping a task that has already ended
        // leaves its end state alone.
        EXPECT_EQ(task->getState(), s.end);
        const auto states = recorder.take(recorder.states);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), s.end);
        // Done has to be reported exactly once on success, however many archives there were, and
        // not at all otherwise.
        EXPECT_EQ(std::count(states.begin(), states.end(), Task::Done), s.end == Task::Done ? 1 : 0);
        const auto texts = recorder.take(recorder.statusTexts);
        EXPECT_TRUE(inOrder(texts, s.texts)) << juce::StringArray(texts.data(), static_cast<int>(texts.size())).joinIntoString(" | ");
        EXPECT_EQ(contains(texts, "Done"), s.end == Task::Done);
        for (const auto& [path, contents] : s.present)
        {
            const juce::File file(folder.getFullPathName() + "/" + path);
            EXPECT_TRUE(file.existsAsFile()) << path;
            if (contents.isNotEmpty())
            {
                EXPECT_EQ(read(file), contents) << path;
            }
        }
        for (const auto& path : s.absent)
            EXPECT_FALSE(juce::File(folder.getFullPathName() + "/" + path).exists()) << path;
        if (s.folderEmpty)
        {
            // googletest evaluates the message only when the check fails, so begin() is not
            // dereferenced on an empty set.
            EXPECT_TRUE(names(folder).empty()) << *names(folder).begin();
        }
        const auto progress = recorder.take(recorder.progress);
        // A progress of -1 is the sign for a lost connection; ordinary progress runs up to 1.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), -1.0f) > 0, s.lostConnection);
        EXPECT_EQ(std::count(states.begin(), states.end(), Task::ConnectionLost) > 0, s.lostConnection);
        const auto files = recorder.take(recorder.files);
        for (const auto& key : s.doneKeys)
        {
            // An entry's end has to be seen in two ways: as a report while the task ran, and in
            // the status that can still be asked for afterwards.
            EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) {
                return f.first == key && f.second.state == Task::FileState::Done && f.second.progress == 1.0f;
            })) << key;
            EXPECT_EQ(task->getFileStatus(key).state, Task::FileState::Done) << key;
        }
        // A key the task has never heard of gives Pending, so a caller can ask before the first
        // report.
        EXPECT_EQ(task->getFileStatus("never-reported").state, Task::FileState::Pending);

        // Both requests of every file carry the session, and only the shop's.
        int shopRequests = 0;
        for (const auto& request : server.requests())
            if (request.line.find("/shop/") != std::string::npos)
            {
                ++shopRequests;
                EXPECT_EQ(request.header("Cookie"), "PHPSESSID=s3ss10n") << request.line;
            }
        if (s.end == Task::Done)
        {
            // Two requests go to the shop for each file id, so two files make 4. A lost connection
            // repeats only one of them: one file then makes 2 + 1 = 3. With no encoding selected
            // there are no ids and no requests.
            EXPECT_EQ(shopRequests, 2 * record.getSelectedEncoding().fileIds.size() + (s.lostConnection ? 1 : 0));
        }
    }
}

// A stop ends the task wherever it waits, and leaves no part of a file behind.
TEST_F(DownloadTaskTest, StopLeavesNoPartialFile)
{
    struct Case
    {
        const char* name;
        Plan plan;
        // Chooses the moment of the stop: true waits until part of the body has arrived, false
        // only until the server has seen the request.
        bool waitForBytes;
    };
    const std::string text(4000, 'z');
    const std::vector<Case> cases = {
        { "during a trickled body",
          { { shopTarget(0), redirect("/files/a.zip") },
            { "/files/a.zip", answer({ { "trickle", juce::Array<juce::var>{ juce::String(text), 40 } } }) } },
          true },
        { "while the shop says nothing", { { shopTarget(0), answer({ { "silent", true } }) } }, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FootageServer server(c.plan);
        if (!server.ready())
            GTEST_SKIP() << "python3 cannot start the loopback server here";
        pointShopAt(server);
        Task::Environment environment = quickEnvironment();
        // Without a pause between progress reports, the first bytes of the slow body show up in
        // the recorder at once. The wait below depends on such a report.
        environment.reportInterval = std::chrono::milliseconds(0);
        auto task = std::make_unique<Task>(makeRecord(folder, 1), environment);
        Recorder recorder(*task);
        task->run();
        if (c.waitForBytes)
            ASSERT_TRUE(qntest::runLoopUntil(
                [&] {
                    const auto p = recorder.take(recorder.progress);
                    // Above zero means that bytes of the body have arrived. The -1 of a lost
                    // connection does not satisfy it.
                    return !p.empty() && p.back() > 0.0f;
                },
                std::chrono::seconds(60)));
        else
            ASSERT_TRUE(qntest::runLoopUntil([&] { return server.requests().size() == 1; }, std::chrono::seconds(60)));
        // The folder is examined below without running the loop again, so stop() itself must have
        // removed the part file by the time it returns.
        task->stop();
        EXPECT_TRUE(task->isStopped());
        EXPECT_FALSE(contains(recorder.take(recorder.statusTexts), "Done"));
        EXPECT_NE(task->getState(), Task::Done);
        EXPECT_TRUE(names(folder).empty()) << *names(folder).begin();
        task->run(); // runs once only
        EXPECT_NE(task->getState(), Task::Done);
    }
}

// A server that means harm reaches nothing outside the download folder, whatever it names.
TEST_F(DownloadTaskTest, HostileServerStaysInsideTheFolder)
{
    // Lies beside the download folder under the same root, so the snapshots cover it and a
    // changed, missing or added file is noticed.
    const juce::File outside = root.getChildFile("outside");
    ASSERT_TRUE(outside.getChildFile("sub").createDirectory());
    outside.getChildFile("secret.txt").replaceWithText("secret");
    outside.getChildFile("sub/deep.txt").replaceWithText("deep");
    const juce::File userFile = folder.getChildFile("user.txt");
    // Begins with the name of the extraction folder, Clouds_MOV_HD. Tidying up by prefix or
    // pattern would take this file along, and the comparison of the snapshots would show it.
    const juce::File foreignZip = folder.getChildFile("Clouds_MOV_HD-old.zip");

    struct Case
    {
        const char* name;
        std::function<void(tarnel::FootageData&)> edit;
        // Some entries hold more than they declare: long.mov has 1000 bytes and says 10. These
        // must not be unpacked, while the honest entry beside them is, and the task ends in Error
        // with the archive kept.
        std::vector<Entry> entries;
        std::string location;                       // the shop's "Location"; relative to the shop
        // Runs before the first snapshot, so a link planted here counts as having been there
        // already.
        std::function<void(const juce::File& folder, const juce::File& outside)> prepare;
        Task::State end;
        std::map<std::string, juce::String> present = {}; // in the download folder -> contents ("" any)
        std::vector<std::string> absent = {};
        // Serves the archive from a second server. Its full address then takes the place of
        // "location".
        bool otherPort = false;
    };
    const std::vector<Entry> plain{ { "x.mov", "hello" } };
    // Names are reduced to their last component. "../x", "..\\x" and "/abs/x" all become x, and
    // the last one written, "3", stays; a/x.mov and b/x.mov likewise leave "second". An entry
    // without a usable last component, such as "a/..", is refused and turns the end into Error,
    // though the others are still unpacked. A Location that ends that way leaves no name for the
    // archive, so nothing is unpacked.
    const std::vector<Case> cases = {
        { "a name with parents", [](tarnel::FootageData& r) { r.name = "../../escape"; }, plain, "/files/a.zip", {},
          Task::Done, { { ".._.._escape_MOV_HD/x.mov", "hello" } } },
        { "a name that is a wildcard", [](tarnel::FootageData& r) { r.name = "*"; }, plain, "/files/a.zip", {}, Task::Done,
          { { "*_MOV_HD/x.mov", "hello" } } },
        { "an encoding of parents and a label with a separator",
          [](tarnel::FootageData& r) {
              // Separators become underscores and dots stay. Joined with the record's name, the
              // parts give the single component Clouds_.._a_b, in which the two dots no longer
              // mean a parent folder.
              r.fileOptions.getReference(0).encodings.getReference(0).name = "..";
              r.fileOptions.getReference(0).formatShort = "a/b";
          },
          plain, "/files/a.zip", {}, Task::Done, { { "Clouds_.._a_b/x.mov", "hello" } } },
        { "a Location ending in parents", {}, plain, "/files/..", {}, Task::Error, {}, { "..part" } },
        { "a Location naming a hidden file", {}, plain, "/files/.bashrc?x", {}, Task::Done,
          { { "Clouds_MOV_HD/x.mov", "hello" } }, { ".bashrc", ".bashrc.part" } },
        { "a Location ending in a separator", {}, plain, "/files/", {}, Task::Error, {}, {} },
        { "a Location naming the user's file", {}, plain, "/files/user.txt", {}, Task::Done,
          { { "Clouds_MOV_HD/x.mov", "hello" } }, { "user (2).txt", "user.txt.part" } },
        { "entries that climb, are absolute, empty or coincide", {},
          { { "../x", "1" }, { "..\\x", "2" }, { "/abs/x", "3" }, { "a/..", "4" }, { "", "5" }, { "a/x.mov", "first" },
            { "b/x.mov", "second" } },
          "/files/a.zip", {}, Task::Error, { { "Clouds_MOV_HD/x", "3" }, { "Clouds_MOV_HD/x.mov", "second" }, { "a.zip", "" } },
          { "Clouds_MOV_HD/a", "Clouds_MOV_HD/b", "x" } },
        { "a link entry pointing outside, then a file of its name", {},
          { { "clip.mov", "", -1, "../../outside/secret.txt" }, { "clip.mov", "regular" } }, "/files/a.zip", {}, Task::Error,
          { { "Clouds_MOV_HD/clip.mov", "regular" } } },
        { "a link planted at a target", {}, plain, "/files/a.zip",
          [](const juce::File& f, const juce::File& o) {
              f.getChildFile("Clouds_MOV_HD").createDirectory();
              // The link must be replaced and not written through: x.mov ends as a regular file
              // with "hello", and secret.txt keeps its text. A failing ASSERT leaves only this
              // lambda; the case itself goes on.
              ASSERT_EQ(::symlink(o.getChildFile("secret.txt").getFullPathName().toRawUTF8(),
                                  f.getChildFile("Clouds_MOV_HD/x.mov").getFullPathName().toRawUTF8()),
                        0);
          },
          Task::Done, { { "Clouds_MOV_HD/x.mov", "hello" } } },
        { "a link planted at the extraction folder", {}, plain, "/files/a.zip",
          [](const juce::File& f, const juce::File& o) {
              // Here the folder itself is the link, so every entry would land in outside/sub. The
              // task has to refuse the folder, end in Error and keep the archive.
              ASSERT_EQ(::symlink(o.getChildFile("sub").getFullPathName().toRawUTF8(),
                                  f.getChildFile("Clouds_MOV_HD").getFullPathName().toRawUTF8()),
                        0);
          },
          Task::Error, { { "a.zip", "" } } },
        { "entries longer than they say", {},
          { { "long.mov", "", 1000, "", false, 10 }, { "bomb.mov", "", 300000, "", true, 1000 }, { "fine.mov", "ok" } },
          "/files/a.zip", {}, Task::Error, { { "Clouds_MOV_HD/fine.mov", "ok" }, { "a.zip", "" } },
          { "Clouds_MOV_HD/long.mov", "Clouds_MOV_HD/bomb.mov", "Clouds_MOV_HD/.long.mov.part" } },
        { "the file request sent on to another port", {}, plain, "", {}, Task::Done, { { "Clouds_MOV_HD/x.mov", "hello" } },
          {}, true },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
            child.deleteRecursively();
        for (const auto& child : scratch.findChildFiles(juce::File::findFiles, false))
            child.deleteFile();
        // Written anew for each case, because the loop above has just emptied the folder.
        userFile.replaceWithText("the user's own");
        foreignZip.replaceWithText("not this task's");
        if (c.prepare)
            c.prepare(folder, outside);
        const juce::File archive = makeZip(scratch.getChildFile("a.zip"), c.entries);
        ASSERT_TRUE(archive.existsAsFile());

        std::unique_ptr<FootageServer> other;
        std::string location = c.location;
        Plan plan;
        if (c.otherPort)
        {
            other = std::make_unique<FootageServer>(Plan{ { "/files/a.zip", fileAnswer(archive) } });
            if (!other->ready())
                GTEST_SKIP() << "python3 cannot start the loopback server here";
            location = other->base() + "/files/a.zip";
        }
        else
        {
            plan[location] = fileAnswer(archive);
        }
        plan[shopTarget(0)] = redirect(location);
        FootageServer server(plan);
        if (!server.ready())
            GTEST_SKIP() << "python3 cannot start the loopback server here";
        pointShopAt(server);

        // Taken after the archive, the user's files and planted links are in place. What is new in
        // the second snapshot is therefore the task's doing.
        const auto before = snapshot(root);
        tarnel::FootageData record = makeRecord(folder, 1);
        if (c.edit)
            c.edit(record);
        auto task = std::make_unique<Task>(record, quickEnvironment());
        task->run();
        ASSERT_TRUE(waitForEnd(*task)) << "state " << task->getState();
        task->stop();
        EXPECT_EQ(task->getState(), c.end);

        const auto after = snapshot(root);
        // The closing slash matters: without it, a sibling whose name merely begins like the
        // download folder's would count as inside.
        const std::string inside = folder.getFullPathName().toStdString() + "/";
        // Inside the folder the task may change things, except for the two files that are not its
        // own. Outside it, each path must still be there and be unchanged. rfind() from position 0
        // tests for a prefix.
        for (const auto& [path, kind] : before)
            if (path.rfind(inside, 0) != 0 || path == userFile.getFullPathName().toStdString() ||
                path == foreignZip.getFullPathName().toStdString())
            {
                ASSERT_TRUE(after.count(path)) << path << " is gone";
                EXPECT_EQ(after.at(path), kind) << path << " changed";
            }
        for (const auto& [path, kind] : after)
            if (!before.count(path))
            {
                EXPECT_EQ(path.rfind(inside, 0), 0u) << path << " made outside the download folder";
                // A kind starts with a letter, L for a link and F for a file. No entry may create
                // a link, even one pointing inside the folder.
                EXPECT_NE(kind[0], 'L') << path << " is a link";
            }
        for (const auto& [path, contents] : c.present)
        {
            const std::string full = inside + path;
            ASSERT_TRUE(after.count(full)) << path;
            // This catches what the loop above cannot: a planted link is in the first snapshot, so
            // it is not new, and only this line notices if it is still a link.
            EXPECT_EQ(after.at(full)[0], 'F') << path;
            if (contents.isNotEmpty())
            {
                EXPECT_EQ(read(juce::File(juce::String::fromUTF8(full.c_str()))), contents) << path;
            }
        }
        for (const auto& path : c.absent)
            EXPECT_FALSE(after.count(inside + path)) << path;
        if (other)
        {
            // The second server shares the host and differs only in its port. Cookies are not kept
            // apart by port, so the task has to drop the session on its own when the address
            // changes.
            for (const auto& request : other->requests())
                EXPECT_FALSE(request.has("Cookie")) << request.line;
        }
    }
}

// The name rule: one component or a refusal.
TEST(DownloadNames, OneComponentOrRefusal)
{
    struct Case
    {
        const char* text;
        // Empty means that the name must be refused, which is different from an empty name.
        std::optional<const char*> expected;
    };
    // Only the text after the last slash or backslash counts. It is refused when empty, "." or
    // "..", so "x/" and "a\\." fail while "..\\x" gives x. Three dots are an ordinary name.
    // Control characters become underscores, but "~" and "*" stay, as they have no special meaning
    // within a path's component.
    const std::vector<Case> cases = {
        { "a.zip", "a.zip" },     { "clips/a.mov", "a.mov" }, { "..\\x", "x" },     { "/abs/x", "x" },
        { "a/..", std::nullopt }, { "", std::nullopt },       { ".", std::nullopt }, { "x/", std::nullopt },
        { "..", std::nullopt },   { "a\\.", std::nullopt },   { "tab\there", "tab_here" },
        { "~root", "~root" },     { "*", "*" },               { "...", "..." },
    };
    for (const Case& c : cases)
    {
        const auto got = tarnel::toCheckedFileNameComponent(juce::String::fromUTF8(c.text));
        // Has to be fatal: the comparison below reads the expected value and relies on both sides
        // having one.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got)
        {
            EXPECT_EQ(got->toStdString(), *c.expected) << c.text;
        }
    }
    // Cut at the length in bytes, never inside a character.
    const juce::String longName = juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 150);
    // 150 letters of two bytes each make 300 bytes; the limit of 200 leaves exactly 100 whole
    // letters.
    const auto cut = tarnel::toCheckedFileNameComponent(longName);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->toStdString().size(), 200u);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(cut->toRawUTF8(), 1000));

    // Bytes JUCE reads as control characters are replaced before the name joins a path, where
    // they would be written out as those characters.
    for (const char* raw : { "\x83", "a\x9b", "\xc2\x85z", "\xf0\x9f" })
    {
        const auto name = tarnel::toCheckedFileNameComponent(juce::String::fromUTF8(raw));
        ASSERT_TRUE(name.has_value()) << raw;
        const juce::File joined(juce::String("/tmp/downloads/") + *name);
        // The name must come back from the joined path unchanged, or the file on disk would be
        // called something other than what was checked.
        EXPECT_EQ(joined.getFileName(), *name) << raw;
        for (const auto c : joined.getFileName())
            EXPECT_FALSE(c < 0x20 || (c >= 0x7f && c <= 0x9f)) << raw;
    }

    // A leading "~" stays a child of the folder, not the home folder.
    const juce::File base("/tmp/downloads");
    ASSERT_TRUE(tarnel::getCheckedChild(base, "~").has_value());
    // JUCE takes a path that begins with "~" as starting from the home folder, so plain joining
    // would leave the base.
    EXPECT_EQ(tarnel::getCheckedChild(base, "~")->getParentDirectory(), base);
    EXPECT_FALSE(tarnel::getCheckedChild(base, "x/..").has_value());
}

// The streaming form hands over the final answer's body only, and ends when told to.
TEST(HttpStreaming, ReceivesTheFinalBodyOnly)
{
    // Long enough to arrive in several pieces, so that stopping after 16384 bytes happens in the
    // middle of the body.
    const std::string text(300000, 'q');
    FootageServer server({ { "/a", answer({ { "redirect", "/b" }, { "status", 302 } }) },
                           { "/b", footagetest::body(text) },
                           { "/empty", footagetest::body("") },
                           { "/missing", footagetest::body("nope", 404) } });
    if (!server.ready())
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    struct Case
    {
        const char* path;
        long redirects;
        bool stopEarly;
        bool ok;
        bool started;
        long long length;
        // The exact number of bytes received or, when stopping early, the least number.
        size_t bytes;
    };
    // With no redirects allowed, the 302 itself is the last answer; like the 404, it is not handed
    // to the receiver. An empty body still counts as started, with a length of 0. Stopping early
    // leaves "started" true but "ok" false.
    const std::vector<Case> cases = {
        { "/a", 5, false, true, true, 300000, 300000 },  { "/a", 0, false, false, false, -1, 0 },
        { "/b", 0, true, false, true, 300000, 16384 },   { "/empty", 0, false, true, true, 0, 0 },
        { "/missing", 0, false, false, false, -1, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path + std::string(" redirects ") + std::to_string(c.redirects));
        qn::HttpTransfer::Request request;
        request.url = server.base() + c.path;
        request.maxRedirects = c.redirects;
        request.maxBytes = 1 << 30;
        std::string received;
        // No case expects this as a length, so finding it unchanged proves that started() was not
        // called.
        long long declared = -2;
        qn::HttpTransfer::Receiver receiver;
        receiver.started = [&](long, long long length) {
            declared = length;
            return true;
        };
        receiver.received = [&](const char* data, size_t size) {
            received.append(data, size);
            // Returning false ends the transfer, here with the piece that brings the total to
            // 16384 or more.
            return !c.stopEarly || received.size() < 16384;
        };
        const auto response = qn::HttpTransfer::perform(request, receiver);
        EXPECT_EQ(response.ok, c.ok) << response.error;
        EXPECT_EQ(response.started, c.started);
        EXPECT_EQ(declared, c.started ? c.length : -2);
        if (c.stopEarly)
        {
            // The size of the pieces is up to the transfer, so the last one may go past the limit.
            EXPECT_GE(received.size(), c.bytes);
        }
        else
        {
            EXPECT_EQ(received.size(), c.bytes);
        }
        // What the receiver was given is not collected a second time in the response.
        EXPECT_TRUE(response.body.empty());
        // Only the letter of the final body may occur, so text from the 404 answer or the redirect
        // would show.
        EXPECT_EQ(received, std::string(received.size(), 'q'));
    }
}

} // namespace
