/*
 * Gives file tests a scratch directory of their own, with helpers to build paths in it and to
 * write and read whole files byte for byte. The directory exists from SetUp to TearDown, so paths
 * built from it hold only within one test body.
 */
#pragma once

#include "core/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zktest {

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string, and dir can be taken from it only after the call succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "zkio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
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
