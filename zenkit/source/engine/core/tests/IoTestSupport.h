#pragma once

#include "core/ZKLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace zktest {

// Captures every log line for the lifetime of the object; contains() matches a part of a line.
class LogSink
{
public:
    LogSink()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        zk::Logger::SetPrintHook(&hook);
    }
    ~LogSink() { zk::Logger::SetPrintHook(nullptr); }

    std::vector<std::string> get() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    bool contains(const std::string& part) const
    {
        for (const std::string& line : get())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void hook(const char* line)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
};

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static void writeFile(const std::string& p, const std::string& content)
    {
        std::ofstream os(p, std::ios::binary);
        os << content;
    }
    static std::string readFile(const std::string& p)
    {
        std::ifstream is(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
    }

    std::string dir;
};

} // namespace zktest
