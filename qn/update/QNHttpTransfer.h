#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace qn {

// One GET or multipart POST over libcurl, the answer into memory, with a size and a time limit. Only HTTPS is fetched, and
// plain HTTP to the loopback host (local servers of tests and tools); no redirects are followed.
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

    // https:// anywhere, http:// only to 127.0.0.1, [::1] or localhost.
    static bool isAllowedAddress(const std::string& url);
};

} // namespace qn
