#pragma once
// Strict reading of a benchmark's command line. A flag nobody knows, a flag without its value or
// a value that is not wholly a number in range prints the usage line and ends the program with
// exit code 2: a benchmark that ran 0 frames on a mistyped count would print figures of nothing.
//
//     zk::bench::Args args(argc, argv, "[--frames N] [--size WxH]");
//     while (args.next())
//         if (args.is("--frames")) frames = args.integer(1, 100000);
//         else if (args.is("--size")) args.size(w, h);
//         else args.unknown();

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zk::bench {

class Args
{
public:
    Args(int argc, char** argv, const char* usage) : argc_(argc), argv_(argv), usage_(usage) {}

    // A program that takes no arguments refuses any.
    static void none(int argc, char** argv)
    {
        Args args(argc, argv, "");
        while (args.next())
            args.unknown();
    }

    // Steps to the next argument; false after the last.
    bool next()
    {
        if (++i_ >= argc_)
            return false;
        flag_ = argv_[i_];
        return true;
    }
    const std::string& flag() const { return flag_; }
    bool is(const char* name) const { return flag_ == name; }
    bool positional() const { return !flag_.empty() && flag_[0] != '-'; }

    [[noreturn]] void unknown() const { fail(("unknown argument '" + flag_ + "'").c_str()); }
    [[noreturn]] void fail(const char* why) const
    {
        std::fprintf(stderr, "%s: %s\nusage: %s %s\n", argv_[0], why, argv_[0], usage_);
        std::exit(2);
    }

    // The value after the current flag.
    std::string text()
    {
        if (i_ + 1 >= argc_)
            fail(("'" + flag_ + "' needs a value").c_str());
        return argv_[++i_];
    }
    long integer(long min, long max) { return integerOf(text(), min, max); }
    double number(double min, double max) { return numberOf(text(), min, max); }
    // WxH, each side in 1..16384.
    void size(int& width, int& height)
    {
        const std::string v = text();
        const size_t x = v.find('x');
        if (x == std::string::npos)
            fail(("'" + flag_ + "' wants WxH, not '" + v + "'").c_str());
        width = int(integerOf(v.substr(0, x), 1, 16384));
        height = int(integerOf(v.substr(x + 1), 1, 16384));
    }

    // The current argument itself read as a number (for positional counts).
    long integerHere(long min, long max) const { return integerOf(flag_, min, max); }

private:
    long integerOf(const std::string& v, long min, long max) const
    {
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || end != v.c_str() + v.size() || errno == ERANGE || n < min || n > max)
            fail(("'" + v + "' is not a whole number in " + std::to_string(min) + ".." + std::to_string(max)).c_str());
        return n;
    }
    double numberOf(const std::string& v, double min, double max) const
    {
        errno = 0;
        char* end = nullptr;
        const double n = std::strtod(v.c_str(), &end);
        if (v.empty() || end != v.c_str() + v.size() || errno == ERANGE || !std::isfinite(n) || n < min || n > max)
            fail(("'" + v + "' is not a number in " + std::to_string(min) + ".." + std::to_string(max)).c_str());
        return n;
    }

    int argc_;
    char** argv_;
    const char* usage_;
    int i_ = 0;
    std::string flag_;
};

} // namespace zk::bench
