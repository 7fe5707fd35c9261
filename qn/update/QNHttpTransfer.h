#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qn {

// One GET or multipart POST over libcurl, the answer into memory, with a size and a time limit. Only HTTPS is fetched, and
// plain HTTP to the loopback host (local servers of tests and tools); redirects only where the
// request allows them, each to an address the same rule allows.
// Blocks the calling thread; a stop flag set from another thread ends the transfer early.
class HttpTransfer
{
public:
    struct Limits
    {
        size_t maxBytes = 1024 * 1024;
        std::chrono::milliseconds timeout{ 10000 };
    };

    struct Result
    {
        bool ok = false;
        long status = 0;
        std::string body;
        // Why it failed, for the caller's log line; empty when ok.
        std::string error;
    };

    // A part of a multipart form: a file part when fileName is set.
    struct FormPart
    {
        std::string name;
        std::string data;
        std::string fileName;
        std::string contentType;
    };

    static Result get(const std::string& url, const Limits& limits, const std::atomic<bool>* stop = nullptr);
    static Result post(const std::string& url, const std::vector<FormPart>& parts, const Limits& limits,
                       const std::atomic<bool>* stop = nullptr);

    // Header names compare without regard to case.
    struct NoCase
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    // A request of the footage client: extra header lines, redirects and time-outs of its own.
    struct Request
    {
        std::string url;
        std::vector<std::string> headers; // whole lines, "Name: value"
        size_t maxBytes = 1024 * 1024;    // the body is cut off there, whatever the length header says
        long maxRedirects = 0;            // followed only to the own scheme and to allowed addresses
        std::chrono::milliseconds connectTimeout{ 10000 };
        std::chrono::milliseconds stallTimeout{ 20000 }; // ends a transfer that gets no byte for so long; 0: none
        std::chrono::milliseconds totalTimeout{ 0 };     // the whole transfer; 0: no bound
        bool requireSuccess = true;                      // a status outside 200-299 fails
        bool keepHeaders = false;
        // Certificates trusted besides the system's (tests' own authorities); peers and host names
        // are always verified.
        std::string extraCertificates;
    };

    struct Response
    {
        bool ok = false;
        long status = 0;
        std::string body;
        std::map<std::string, std::string, NoCase> headers; // of the last response, when kept
        std::string error;
        // The streaming form: whether the final answer reached its receiver, and the length it
        // declared (-1: none).
        bool started = false;
        long long length = -1;
    };

    static Response perform(const Request& request, const std::atomic<bool>* stop = nullptr);

    // Sets libcurl up now, on the calling thread, instead of on the first request: the TLS
    // library keeps state of the thread that sets it up, so objects whose requests run on worker
    // threads call this first on a thread that lives as long as the program.
    static void initialise();

    // Where the streaming form hands the final answer's body, block by block, instead of keeping
    // it: started runs once its status and headers are in, before its first byte (also when it
    // has none), with the declared length, -1 when none; received gets each block. False from
    // either ends the transfer. Redirects (followed or not), and a refused status when the
    // request requires success, never reach it. The body stays cut at maxBytes.
    struct Receiver
    {
        std::function<bool(long status, long long length)> started;
        std::function<bool(const char* data, size_t size)> received;
    };

    static Response perform(const Request& request, const Receiver& receiver, const std::atomic<bool>* stop = nullptr);

    // https:// anywhere, http:// only to 127.0.0.1, [::1] or localhost as written there; never an
    // address with a user or password part. Decided on the host as curl parses it.
    static bool isAllowedAddress(const std::string& url);
};

} // namespace qn
