#include "qn/update/QNHttpTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>

namespace qn {

namespace {

struct Sink
{
    std::string body;
    std::map<std::string, std::string, HttpTransfer::NoCase>* headers = nullptr;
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

// One header line; a status line starts the headers of the next response of a redirect.
size_t header(char* data, size_t size, size_t count, void* user)
{
    Sink& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (!sink.headers)
        return bytes;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        sink.headers->clear();
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return bytes;
    size_t start = colon + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    (*sink.headers)[line.substr(0, colon)] = line.substr(start);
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

// The request of the simple forms: no redirects, the limits' time for the whole transfer.
HttpTransfer::Request requestFor(const std::string& url, const HttpTransfer::Limits& limits)
{
    HttpTransfer::Request request;
    request.url = url;
    request.maxBytes = limits.maxBytes;
    request.connectTimeout = limits.timeout;
    request.totalTimeout = limits.timeout;
    request.stallTimeout = std::chrono::milliseconds(0);
    return request;
}

HttpTransfer::Result asResult(HttpTransfer::Response&& response)
{
    HttpTransfer::Result result;
    result.ok = response.ok;
    result.status = response.status;
    result.body = std::move(response.body);
    result.error = std::move(response.error);
    return result;
}

} // namespace

bool HttpTransfer::NoCase::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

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

HttpTransfer::Result HttpTransfer::get(const std::string& url, const Limits& limits, const std::atomic<bool>* stop)
{
    return asResult(perform(requestFor(url, limits), stop));
}

} // namespace qn

namespace qn {

namespace {

// The one transfer every request runs through; prepare adds what the request itself needs (a
// form body).
HttpTransfer::Response performWith(const HttpTransfer::Request& request, const std::atomic<bool>* stop,
                                   const std::function<void(CURL*)>& prepare)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpTransfer::Response response;
    if (!HttpTransfer::isAllowedAddress(request.url))
    {
        response.error = "address is neither https nor loopback http";
        return response;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
    {
        response.error = "cannot make a transfer";
        return response;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lines(nullptr, &curl_slist_free_all);
    for (const auto& line : request.headers)
    {
        // A line break inside a header line would start a header of its own.
        if (line.find_first_of("\r\n") != std::string::npos)
        {
            response.error = "header line holds a line break";
            return response;
        }
        curl_slist* appended = curl_slist_append(lines.get(), line.c_str());
        if (!appended)
        {
            response.error = "cannot make the header list";
            return response;
        }
        lines.release();
        lines.reset(appended);
    }

    Sink sink;
    sink.maxBytes = request.maxBytes;
    sink.stop = stop;
    if (request.keepHeaders)
        sink.headers = &response.headers;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    const bool secure = startsWithNoCase(request.url, "https://");
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect keeps the scheme: never from https down to http, never to file: or ftp:.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    if (request.stallTimeout.count() > 0)
    {
        // libcurl counts the stall in whole seconds.
        const long stallSeconds = std::max<long>(1, static_cast<long>((request.stallTimeout.count() + 999) / 1000));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    }
    if (request.totalTimeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    if (!request.extraCertificates.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, request.extraCertificates.c_str());
    if (prepare)
        prepare(c);

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        response.error = "larger than " + std::to_string(request.maxBytes) + " bytes";
    else if (code == CURLE_OPERATION_TIMEDOUT && request.totalTimeout.count() > 0)
        response.error = "no answer within " + std::to_string(request.totalTimeout.count()) + " ms";
    else if (code == CURLE_OPERATION_TIMEDOUT)
        response.error = "no answer in time (" + std::string(errorText[0] ? errorText : "timed out") + ")";
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        response.error = "stopped";
    else if (code != CURLE_OK)
        response.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
    else if (request.requireSuccess && (response.status < 200 || response.status >= 300))
        response.error = "HTTP status " + std::to_string(response.status);
    if (!response.error.empty())
    {
        response.body.clear();
        return response;
    }
    response.ok = true;
    response.body = std::move(sink.body);
    return response;
}

} // namespace

HttpTransfer::Response HttpTransfer::perform(const Request& request, const std::atomic<bool>* stop)
{
    return performWith(request, stop, {});
}

HttpTransfer::Result HttpTransfer::post(const std::string& url, const std::vector<FormPart>& parts,
                                        const Limits& limits, const std::atomic<bool>* stop)
{
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(nullptr, &curl_mime_free);
    Response response = performWith(requestFor(url, limits), stop, [&](CURL* c) {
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
    return asResult(std::move(response));
}

} // namespace qn
