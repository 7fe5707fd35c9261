// Shared by the JPEG codec tests: a library root with the application's seams, test images, the
// libjpeg-turbo tools' view of a JPEG, and scratch files.
#pragma once

#include "core/ZKZenkit.h"
#include "tarnel/coreext/ZKCoreExtSeams.h"
#include "testing/ZKTestProcess.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zktest {

// A root set up with (or without) the application's seams for each test, shut down after it.
class TJPEGRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zk::installCoreExtSeams();
        root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
    }

    void TearDown() override
    {
        if (root)
            root->shutdown();
        zk::Zenkit::deleteInstance();
        zk::removeCoreExtSeams();
        root = nullptr;
    }

    zk::Zenkit* root = nullptr;
};

// Smooth gradients with some detail: what a rendered frame looks like, and enough for the
// quantisation to show. rowBytes may exceed width x bytesPerPixel (the padding is noise).
inline std::vector<uint8_t> makeImage(int width, int height, int bytesPerPixel, size_t rowBytes)
{
    std::vector<uint8_t> image(rowBytes * size_t(height));
    uint32_t noise = 12345;
    for (auto& b : image)
    {
        noise = noise * 1103515245u + 12345u;
        b = uint8_t(noise >> 24);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &image[size_t(y) * rowBytes + size_t(x) * size_t(bytesPerPixel)];
            p[0] = uint8_t((x * 255) / std::max(width - 1, 1));
            p[1] = uint8_t((y * 255) / std::max(height - 1, 1));
            p[2] = uint8_t(((x / 8 + y / 8) % 2) ? 200 : 40);
            if (bytesPerPixel == 4)
                p[3] = uint8_t(x ^ y);
        }
    return image;
}

// Packed RGB of any layout above.
inline std::vector<uint8_t> toRGB(const std::vector<uint8_t>& image, int width, int height, int bytesPerPixel,
                                  size_t rowBytes)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
                    image[size_t(y) * rowBytes + size_t(x) * size_t(bytesPerPixel) + size_t(c)];
    return rgb;
}

inline std::filesystem::path scratchRoot()
{
    return std::filesystem::temp_directory_path() / ("zk-jpeg-" + std::to_string(::getpid()));
}

// The program's scratch files go when it ends.
inline struct ScratchCleanup
{
    ~ScratchCleanup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(scratchRoot(), ignored);
    }
} scratchCleanup;

inline std::filesystem::path scratchDir(const std::string& name)
{
    const std::filesystem::path dir = scratchRoot() / name;
    std::filesystem::create_directories(dir);
    return dir;
}

inline bool writeFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool writePPM(const std::filesystem::path& path, const std::vector<uint8_t>& rgb, int width, int height)
{
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    return writeFile(path, bytes.data(), bytes.size());
}

// The RGB samples of a binary PPM as djpeg writes it (a grey image comes as PGM: its samples
// repeated); empty when it is neither.
inline std::vector<uint8_t> readPPM(const std::vector<uint8_t>& bytes, int& width, int& height)
{
    size_t pos = 0;
    int values[3] = { 0, 0, 0 };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5'))
        return {};
    const size_t channels = bytes[1] == '6' ? 3 : 1;
    pos = 2;
    for (int& v : values)
    {
        while (pos < bytes.size() && std::isspace(bytes[pos]))
            ++pos;
        while (pos < bytes.size() && std::isdigit(bytes[pos]))
            v = v * 10 + (bytes[pos++] - '0');
    }
    ++pos;
    width = values[0];
    height = values[1];
    const size_t pixels = size_t(width) * size_t(height);
    if (pos + pixels * channels > bytes.size())
        return {};
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels * 3; ++i)
        rgb[i] = bytes[pos + (channels == 3 ? i : i / 3)];
    return rgb;
}

// The whole JPEG decoded to RGB by TurboJPEG with a handle of its own; empty on failure.
inline std::vector<uint8_t> decodeRGB(const std::vector<uint8_t>& jpeg, int& width, int& height)
{
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourSpace = 0;
    std::vector<uint8_t> rgb;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourSpace) == 0)
    {
        rgb.resize(size_t(width) * size_t(height) * 3);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) != 0)
            rgb.clear();
    }
    tjDestroy(handle);
    return rgb;
}

inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
    const double mse = sum / double(std::max<size_t>(a.size(), 1));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// What djpeg -verbose -verbose reports: the quantisation tables as printed, and the frame line
// with its components.
struct DjpegView
{
    std::string quantisation;
    std::string frame;
};

inline DjpegView djpegView(const std::filesystem::path& jpeg)
{
    const zk::testing::ProcessResult result = zk::testing::run(
        zk::testing::command(zk::testing::words("djpeg -verbose -verbose -outfile /dev/null"), jpeg.string()),
        zk::testing::Output::CaptureWithErrors);
    DjpegView view;
    const std::string& text = result.output;
    const size_t tables = text.find("Define Quantization Table");
    const size_t frame = text.find("Start Of Frame");
    if (tables != std::string::npos && frame != std::string::npos && frame > tables)
        view.quantisation = text.substr(tables, frame - tables);
    if (frame != std::string::npos)
    {
        size_t end = frame;
        for (int lines = 0; lines < 4 && end != std::string::npos; ++lines)
            end = text.find('\n', end + 1);
        view.frame = text.substr(frame, end == std::string::npos ? std::string::npos : end - frame);
    }
    return view;
}

inline bool haveTool(const char* name)
{
    return zk::testing::succeeds(zk::testing::command(std::string("which"), std::string(name)));
}

} // namespace zktest
