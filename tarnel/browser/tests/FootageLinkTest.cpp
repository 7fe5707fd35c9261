/*
 * Reads kestrova links into FootageData records, first straight through parseDownloadLink, then
 * through a DownloadPopupController that talks to a loopback server. The table gives each link its
 * expected ids, session and verdict. The server test passes refused links and one accepted link to
 * the same controller and compares the server's log with the accepted one. Endpoints are set
 * outside the controller, so they are in place before the first link and emptied at the end.
 */
#include "tarnel/browser/tests/FootageServerSupport.h"

#include "tarnel/browser/TNDownloadPopupController.h"
#include "qn/widgets/tests/JuceLoop.h"

// The loopback server is tests/data/footage_server.py (ZK_TEST_DATA_DIR).

namespace {

using footagetest::answer;
using footagetest::body;
using footagetest::FootageServer;

TEST(FootageLinkTest, ReadsTheThreeKeys)
{
    struct Case
    {
        const char* link;
        int footage;
        int option;
        const char* session;
        bool accepted;
    };
    // Keys may come in any order, the last of a repeated key wins, and key names are
    // case-sensitive. " 42x" reads as 42, and 99999999999999 stops at the largest int. A refused
    // session still fills the record, so the last four rows expect both field values and false.
    const Case cases[] = {
        { "kestrova:download?f_id=12&ffo_id=7&php_sessid=abc", 12, 7, "abc", true },
        { "kestrova:download?php_sessid=abc&ffo_id=7&f_id=12", 12, 7, "abc", true },
        { "kestrova:download?ffo_id=7&php_sessid=abc&f_id=12", 12, 7, "abc", true },
        { "\"kestrova:download?f_id=12&ffo_id=7&php_sessid=abc\"", 12, 7, "abc", true },
        { "kestrova:download?ffo_id=7&f_id", 0, 7, "", true },
        { "kestrova:download?f_id=3&php_sessid", 3, 0, "", true },
        { "kestrova:download?f_id=3&f_id=4&ffo_id=1&ffo_id=2", 4, 2, "", true },
        { "kestrova:download?F_ID=3&Ffo_id=2&PHP_SESSID=x", 0, 0, "", true },
        { "kestrova:download?f_id= 42x&ffo_id=-5", 42, -5, "", true },
        { "kestrova:download?f_id=99999999999999", 2147483647, 0, "", true },
        { "kestrova:download?php_sessid=a1,B-2", 0, 0, "a1,B-2", true },
        { "kestrova:download?f_id=12&php_sessid=abc\r\nX-Evil: 1", 12, 0, "abc\r\nX-Evil", false },
        { "kestrova:download?f_id=12&php_sessid=abc\ndef", 12, 0, "abc\ndef", false },
        { "kestrova:download?f_id=12&php_sessid=abc;path", 12, 0, "abc;path", false },
        { "kestrova:download?php_sessid=a b", 0, 0, "a b", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.link);
        tarnel::FootageData record;
        // A stale name shows that parsing also resets what the link does not carry.
        record.name = "old";
        EXPECT_EQ(tarnel::parseDownloadLink(c.link, record), c.accepted);
        EXPECT_EQ(record.footageId, c.footage);
        EXPECT_EQ(record.fileOptionId, c.option);
        EXPECT_EQ(record.sessionId, c.session);
        EXPECT_TRUE(record.name.isEmpty());
    }

    // A session ending inside a character, as bytes from outside may: refused, nothing read past
    // the text.
    const char truncated[] = { 'p', 'h', 'p', '_', 's', 'e', 's', 's', 'i', 'd', '=', 'a', char(0xc3), 0 };
    // 0xc3 opens a two-byte UTF-8 character, but the byte after it is the terminator.
    tarnel::FootageData record;
    EXPECT_FALSE(tarnel::parseDownloadLink(juce::String::fromUTF8(truncated), record));
}

TEST(FootageLinkTest, RefusedSessionSendsNothing)
{
    FootageServer server({ { "*", body("[]") } });
    if (!server.ready())
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    tarnel::setFootageEndpoints({ server.base() + "/api.php?endpoint=footage", server.base() + "/api.php?endpoint=filenames",
                                  server.base() + "/gfx/footage/", server.base() + "/shop/download.php" });
    tarnel::DownloadPopup popup;
    tarnel::DownloadPopupController controller(popup);
    for (const char* link : { "kestrova:download?f_id=12&php_sessid=abc\r\nX: 1", "kestrova:download?php_sessid=a;b",
                              "kestrova:download?php_sessid=a\nb" })
    {
        EXPECT_FALSE(controller.handleDownloadLink(link)) << link;
        EXPECT_FALSE(controller.getLastError().empty());
    }
    // The controller must still work after three refusals. The log is read right after this
    // without waiting, so the request has to be done when the call returns.
    EXPECT_TRUE(controller.handleDownloadLink("kestrova:download?f_id=1&php_sessid=ok"));
    // Only the last link reached the server.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The endpoint already holds a query, so f_id joins it with an ampersand.
    EXPECT_EQ(requests.front().line, "GET /api.php?endpoint=footage&f_id=1 HTTP/1.1");
    tarnel::setFootageEndpoints({});
}

} // namespace
