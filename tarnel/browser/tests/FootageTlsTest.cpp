/*
 * Checks that TLS verification is on, once by behaviour and once by reading the sources. The first
 * test serves a self-signed certificate made by openssl and sends the same link twice, before and
 * after that certificate is named as an extra authority. The second searches the sources that call
 * libcurl for options that would weaken the checks. Transfer settings and endpoints outlive the
 * controller, so the first test resets both at its end.
 */
#include "tarnel/browser/tests/FootageServerSupport.h"

#include "tarnel/browser/TNDownloadPopupController.h"
#include "qn/widgets/tests/JuceLoop.h"

#include <algorithm>

// The loopback server is tests/data/footage_server.py (ZK_TEST_DATA_DIR); the sources are read
// from ZK_SOURCE_DIR.

namespace {

using footagetest::body;
using footagetest::FootageServer;

TEST(FootageTlsTest, SelfSignedFailsUnlessItsAuthorityIsTrusted)
{
    const juce::File folder = qntest::makeTemporaryFolder("footage-tls");
    const std::string cert = folder.getChildFile("cert.pem").getFullPathName().toStdString();
    const std::string key = folder.getChildFile("key.pem").getFullPathName().toStdString();
    if (!zk::testing::succeeds({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                 "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" }))
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "openssl cannot make a certificate here";
    }
    FootageServer server({ { "*", body("[]") } }, { "--cert", cert, "--key", key });
    if (!server.ready())
        GTEST_SKIP() << "python3 cannot start the loopback server here";
    const std::string base = server.base("https");
    tarnel::setFootageEndpoints({ base + "/api.php?endpoint=footage", base + "/api.php?endpoint=filenames",
                                  base + "/gfx/footage/", base + "/shop/download.php" });
    tarnel::DownloadPopup popup;
    tarnel::DownloadPopupController controller(popup);

    EXPECT_FALSE(controller.handleDownloadLink("kestrova:download?f_id=1"));
    // The wording comes from the TLS backend, so either of two words will do.
    const std::string error = controller.getLastError();
    EXPECT_TRUE(error.find("certificate") != std::string::npos || error.find("SSL") != std::string::npos) << error;

    tarnel::FootageTransferSettings trusting;
    trusting.extraCertificates = cert;
    tarnel::setFootageTransferSettings(trusting);
    // Controller, server and link are as before; the extra authority alone makes the difference.
    EXPECT_TRUE(controller.handleDownloadLink("kestrova:download?f_id=1")) << controller.getLastError();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u); // the refused handshake sent no request
    EXPECT_EQ(requests[0].line, "GET /api.php?endpoint=footage&f_id=1 HTTP/1.1");

    tarnel::setFootageTransferSettings({});
    tarnel::setFootageEndpoints({});
    folder.deleteRecursively();
}

TEST(FootageTlsTest, NoSourceTurnsVerificationOff)
{
    // Every source that talks to libcurl leaves peer and host checks at their defaults.
    const char* const off[] = { "CURLOPT_SSL_VERIFYPEER,0", "CURLOPT_SSL_VERIFYHOST,0", "CURLOPT_SSL_VERIFYPEER,false",
                                "CURLOPT_SSL_OPTIONS", "CURLOPT_PROXY_SSL_VERIFY", "CURLOPT_SSL_VERIFYSTATUS" };
    int sources = 0;
    for (const char* dir : { "qn", "tarnel", "zenkit" })
    {
        for (const auto& file : juce::File(ZK_SOURCE_DIR).getChildFile(dir).findChildFiles(juce::File::findFiles, true, "*.cpp;*.h"))
        {
            // Blanks are dropped so that spacing cannot hide a match: "CURLOPT_SSL_VERIFYPEER, 0L"
            // becomes "CURLOPT_SSL_VERIFYPEER,0L", which contains the first entry of the list.
            // Entries without a value match whatever the option is set to.
            std::string text = file.loadFileAsString().toStdString();
            text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t'; }),
                       text.end());
            // Tests are left out, among them this one, which holds the forbidden strings itself.
            if (text.find("curl_easy_setopt") == std::string::npos || file.getFullPathName().contains("/tests/"))
                continue;
            ++sources;
            for (const char* setting : off)
                EXPECT_EQ(text.find(setting), std::string::npos) << file.getFullPathName() << ": " << setting;
        }
    }
    // Without this the test would pass when a wrong source folder gives no files to read.
    EXPECT_GE(sources, 1);
}

} // namespace
