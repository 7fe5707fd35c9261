#include "update/QNHttpTransfer.h"

#include <curl/curl.h>

#include <cctype>
#include <functional>
#include <memory>
#include <mutex>

namespace qn {

namespace {

struct Sink
{
    std::string body;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
};

size_t write(char* data, size_t size, size_t count, void* user)
{
    Sink& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (bytes > sink.maxBytes - sink.body.size())
    {
        sink.tooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    sink.body.append(data, bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const Sink& sink = *static_cast<const Sink*>(user);
    return sink.stop && sink.stop->load(std::memory_order_acquire) ? 1 : 0;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool HttpTransfer::isAllowedAddress(const std::string& url)
{
    if (startsWithNoCase(url, "https://"))
        return url.size() > 8;
    if (!startsWithNoCase(url, "http://"))
        return false;
    // The host ends at the first of ":", "/", "?" or "#"; user parts ("a@host") are refused.
    const std::string rest = url.substr(7);
    for (const char* host : { "127.0.0.1", "[::1]", "localhost" })
    {
        const std::string name(host);
        if (startsWithNoCase(rest, host) &&
            (rest.size() == name.size() || rest[name.size()] == ':' || rest[name.size()] == '/'))
            return true;
    }
    return false;
}

namespace {

// Sets up the transfer every request shares, runs it and reads the answer; prepare adds what the
// request itself needs.
HttpTransfer::Result perform(const std::string& url, const HttpTransfer::Limits& limits, const std::atomic<bool>* stop,
                             const std::function<void(CURL*)>& prepare)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpTransfer::Result result;
    if (!HttpTransfer::isAllowedAddress(url))
    {
        result.error = "address is neither https nor loopback http";
        return result;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
    {
        result.error = "cannot make a transfer";
        return result;
    }
    Sink sink;
    sink.maxBytes = limits.maxBytes;
    sink.stop = stop;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // The proxy of the environment would take loopback requests off the machine's own server.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (prepare)
        prepare(c);

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    {
        result.error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
        return result;
    }
    if (code == CURLE_OPERATION_TIMEDOUT)
    {
        result.error = "no answer within " + std::to_string(limits.timeout.count()) + " ms";
        return result;
    }
    if (code != CURLE_OK)
    {
        result.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
        return result;
    }
    if (result.status < 200 || result.status >= 300)
    {
        result.error = "HTTP status " + std::to_string(result.status);
        return result;
    }
    result.ok = true;
    result.body = std::move(sink.body);
    return result;
}

} // namespace

HttpTransfer::Result HttpTransfer::get(const std::string& url, const Limits& limits, const std::atomic<bool>* stop)
{
    return perform(url, limits, stop, {});
}

HttpTransfer::Result HttpTransfer::post(const std::string& url, const std::vector<FormPart>& parts,
                                        const Limits& limits, const std::atomic<bool>* stop)
{
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(nullptr, &curl_mime_free);
    return perform(url, limits, stop, [&](CURL* c) {
        form.reset(curl_mime_init(c));
        for (const FormPart& part : parts)
        {
            curl_mimepart* field = curl_mime_addpart(form.get());
            curl_mime_name(field, part.name.c_str());
            curl_mime_data(field, part.data.data(), part.data.size());
            if (!part.fileName.empty())
                curl_mime_filename(field, part.fileName.c_str());
            if (!part.contentType.empty())
                curl_mime_type(field, part.contentType.c_str());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
    });
}

} // namespace qn
