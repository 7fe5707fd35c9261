#include "qn/update/QNHttpTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace qn {

namespace {

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Sink
{
    std::string body;
    std::map<std::string, std::string, HttpTransfer::NoCase>* headers = nullptr;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;

    // The streaming form: the receiver, and what is known of the current answer.
    const HttpTransfer::Receiver* receiver = nullptr;
    CURL* curl = nullptr;
    bool requireSuccess = true;
    bool decided = false;    // the current answer was looked at
    bool discarding = false; // a redirect's own body
    bool badStatus = false;
    bool refused = false;    // the receiver ended the transfer
    bool started = false;
    long long length = -1;
    size_t received = 0;
};

// Looks at the answer whose body starts now (or, with none, has ended): a redirect's body is
// dropped, a refused status ends the transfer, anything else goes to the receiver.
void decide(Sink& sink, long status)
{
    sink.decided = true;
    if (isRedirect(status))
    {
        sink.discarding = true;
        return;
    }
    if (sink.requireSuccess && (status < 200 || status >= 300))
    {
        sink.badStatus = true;
        return;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    sink.length = length < 0 ? -1 : static_cast<long long>(length);
    sink.started = true;
    if (sink.receiver->started && !sink.receiver->started(status, sink.length))
        sink.refused = true;
}

size_t stream(Sink& sink, const char* data, size_t bytes)
{
    if (!sink.decided)
    {
        long status = 0;
        curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
        decide(sink, status);
    }
    if (sink.discarding)
        return bytes;
    if (sink.badStatus || sink.refused)
        return 0;
    if (bytes > sink.maxBytes - sink.received)
    {
        sink.tooLarge = true;
        return 0;
    }
    sink.received += bytes;
    if (sink.receiver->received && !sink.receiver->received(data, bytes))
    {
        sink.refused = true;
        return 0;
    }
    return bytes;
}

size_t write(char* data, size_t size, size_t count, void* user)
{
    Sink& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink.receiver)
        return stream(sink, data, bytes);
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

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && startsWithNoCase(a, lowered(b).c_str());
}

struct UrlFree
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// A part of a parsed address; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart what, unsigned int flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, what, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string part(text);
    curl_free(text);
    return part;
}

bool hasUrlPart(CURLU* url, CURLUPart what)
{
    char* text = nullptr;
    const CURLUcode code = curl_url_get(url, what, &text, 0);
    curl_free(text);
    return code == CURLUE_OK;
}

// The host as the address writes it: after "://" up to the first of "/", "?", "#" or "\\", less
// a ":port" at its end; empty when a user part ("@") comes before it.
std::string writtenHost(const std::string& url)
{
    const size_t start = url.find("://");
    if (start == std::string::npos)
        return {};
    std::string authority = url.substr(start + 3);
    authority.resize(std::min(authority.size(), authority.find_first_of("/?#\\")));
    if (authority.find('@') != std::string::npos)
        return {};
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos)
        authority.resize(colon);
    return authority;
}

// The address as curl reads it, when the rule allows it: https:// to any host, plain http:// only
// to the loopback names as they are written (curl reads "127.1" or "0x7f000001" as 127.0.0.1,
// and a rule on other spellings would be a rule on text curl does not connect to). No user,
// password or login options: curl connects to the host after the "@", whatever comes before.
// The transfer is handed this parse, so the host checked is the host connected to.
Url parseAllowedAddress(const std::string& url)
{
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return nullptr;
    Url parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return nullptr;
    if (hasUrlPart(parsed.get(), CURLUPART_USER) || hasUrlPart(parsed.get(), CURLUPART_PASSWORD) ||
        hasUrlPart(parsed.get(), CURLUPART_OPTIONS))
        return nullptr;
    const std::string scheme = lowered(urlPart(parsed.get(), CURLUPART_SCHEME));
    const std::string host = urlPart(parsed.get(), CURLUPART_HOST);
    if (host.empty())
        return nullptr;
    if (scheme == "https")
        return parsed;
    if (scheme != "http" || !startsWithNoCase(url, "http://") || !equalNoCase(writtenHost(url), host))
        return nullptr;
    for (const char* name : { "127.0.0.1", "[::1]", "localhost" })
        if (equalNoCase(host, name))
            return parsed;
    return nullptr;
}

// Host and port, the scheme's default when none is written: what a redirect must keep for the
// request's own cookie and credential lines to go with it.
std::string origin(CURLU* url)
{
    return lowered(urlPart(url, CURLUPART_SCHEME)) + "://" + lowered(urlPart(url, CURLUPART_HOST)) + ":" +
           urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool isCredentialLine(const std::string& line)
{
    return startsWithNoCase(line, "cookie:") || startsWithNoCase(line, "authorization:") ||
           startsWithNoCase(line, "proxy-authorization:");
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
    return parseAllowedAddress(url) != nullptr;
}

HttpTransfer::Result HttpTransfer::get(const std::string& url, const Limits& limits, const std::atomic<bool>* stop)
{
    return asResult(perform(requestFor(url, limits), stop));
}

} // namespace qn

namespace qn {

namespace {

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's header lines as curl takes them; those for which keep says no are left out.
bool headerList(const std::vector<std::string>& headers, const std::function<bool(const std::string&)>& keep,
                HeaderList& list, std::string& error)
{
    for (const auto& line : headers)
    {
        // A line break inside a header line would start a header of its own.
        if (line.find_first_of("\r\n") != std::string::npos)
        {
            error = "header line holds a line break";
            return false;
        }
        if (!keep(line))
            continue;
        curl_slist* appended = curl_slist_append(list.get(), line.c_str());
        if (!appended)
        {
            error = "cannot make the header list";
            return false;
        }
        list.release();
        list.reset(appended);
    }
    return true;
}

// The one transfer every request runs through; prepare adds what the request itself needs (a
// form body), receiver takes the body when it is streamed. Redirects are followed here, not by curl, so that each target passes the same
// address rule before anything connects to it.
HttpTransfer::Response performWith(const HttpTransfer::Request& request, const std::atomic<bool>* stop,
                                   const std::function<void(CURL*)>& prepare,
                                   const HttpTransfer::Receiver* receiver = nullptr)
{
    HttpTransfer::initialise();

    HttpTransfer::Response response;
    Url address = parseAllowedAddress(request.url);
    if (!address)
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
    // Cookie and credential lines go only to the request's own host and port, as curl itself
    // does on redirects.
    HeaderList lines(nullptr, &curl_slist_free_all);
    HeaderList elsewhereLines(nullptr, &curl_slist_free_all);
    if (!headerList(request.headers, [](const std::string&) { return true; }, lines, response.error) ||
        !headerList(request.headers, [](const std::string& line) { return !isCredentialLine(line); },
                    elsewhereLines, response.error))
        return response;

    Sink sink;
    sink.maxBytes = request.maxBytes;
    sink.stop = stop;
    if (request.keepHeaders)
        sink.headers = &response.headers;
    CURL* c = curl.get();
    sink.receiver = receiver;
    sink.curl = c;
    sink.requireSuccess = request.requireSuccess;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string scheme = lowered(urlPart(address.get(), CURLUPART_SCHEME));
    const std::string home = origin(address.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    if (request.stallTimeout.count() > 0)
    {
        // libcurl counts the stall in whole seconds.
        const long stallSeconds = std::max<long>(1, static_cast<long>((request.stallTimeout.count() + 999) / 1000));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    }
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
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
    // A streamed body is large: blocks of a megabyte, each read and handed on at once, cost the
    // receiver a fifth less CPU than the default of 16 KiB.
    if (receiver)
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 1024L * 1024L);
    if (prepare)
        prepare(c);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + request.totalTimeout;
    CURLcode code = CURLE_OK;
    for (long followed = 0;; ++followed)
    {
        curl_easy_setopt(c, CURLOPT_CURLU, address.get());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, origin(address.get()) == home ? lines.get() : elsewhereLines.get());
        if (request.totalTimeout.count() > 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
            {
                code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        sink.body.clear();
        sink.decided = sink.discarding = false;
        errorText[0] = 0;
        code = curl_easy_perform(c);
        response.status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        // An answer without a body reaches the receiver here.
        if (receiver && code == CURLE_OK && !sink.decided)
            decide(sink, response.status);
        if (code != CURLE_OK || request.maxRedirects <= 0 || !isRedirect(response.status))
            break;
        char* location = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break;
        if (followed >= request.maxRedirects)
        {
            response.error = "more than " + std::to_string(request.maxRedirects) + " redirects";
            break;
        }
        // Same scheme only (never from https down to http), and the same address rule.
        Url next = parseAllowedAddress(location);
        if (!next || lowered(urlPart(next.get(), CURLUPART_SCHEME)) != scheme)
        {
            response.error = "redirect to a refused address";
            break;
        }
        if (stop && stop->load(std::memory_order_acquire))
        {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        address = std::move(next);
    }
    response.started = sink.started;
    response.length = sink.length;
    if (response.error.empty())
    {
        if (sink.refused)
            response.error = "ended by the receiver";
        else if (sink.badStatus)
            response.error = "HTTP status " + std::to_string(response.status);
        else if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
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
    }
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

void HttpTransfer::initialise()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransfer::Response HttpTransfer::perform(const Request& request, const std::atomic<bool>* stop)
{
    return performWith(request, stop, {});
}

HttpTransfer::Response HttpTransfer::perform(const Request& request, const Receiver& receiver,
                                             const std::atomic<bool>* stop)
{
    return performWith(request, stop, {}, &receiver);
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
