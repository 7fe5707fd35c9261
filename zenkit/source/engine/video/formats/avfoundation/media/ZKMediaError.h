#pragma once

// The error a media call reports through its out-parameter: a domain, a code and a sentence.
// Code 0 means no error.

#include <string>

namespace zk::avl {

struct Error
{
    enum Code : int
    {
        None = 0,
        FileNotFound = 1,
        FileExists = 2,
        CannotOpen = 3,
        NoVideoTrack = 4,
        UnsupportedCodec = 5,
        DecodeFailed = 6,
        EncodeFailed = 7,
        WriteFailed = 8,
        InvalidArgument = 9,
        DeviceNotConnected = 10,
        DeviceInUse = 11,
        FrameTooLarge = 12,
        Cancelled = 13,
    };

    int code = None;
    std::string domain;
    std::string description;

    static Error make(int code, std::string domain, std::string description)
    {
        return Error{ code, std::move(domain), std::move(description) };
    }

    explicit operator bool() const { return code != None; }

    // "<domain> error <code>: <description>"
    std::string toString() const
    {
        return domain + " error " + std::to_string(code) + ": " + description;
    }
};

// Sets *out when out is given.
inline void setError(Error* out, const Error& error)
{
    if (out)
        *out = error;
}

} // namespace zk::avl
