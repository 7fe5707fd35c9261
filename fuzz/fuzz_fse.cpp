// FSE blocks from untrusted bytes. Input: 2 bytes decoded size (LE), 1 byte of capacity
// slack, then the block. Byte 2 with bit 7 set makes a round trip of the block bytes instead.
#include "codec/stages/ZKFse.h"
#include "core/ZKLogger.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zk::Logger::SetPrintHook(nullptr);
    if (size < 3)
        return 0;
    const int decodedSize = data[0] | data[1] << 8;
    const uint8_t control = data[2];
    const uint8_t* block = data + 3;
    const size_t blockSize = size - 3;

    if (control & 0x80)
    {
        const int symbols = (control & 0x7F) + 1;
        std::unique_ptr<uint8_t[]> input(new uint8_t[blockSize + 1]);
        for (size_t i = 0; i < blockSize; ++i)
            input[i] = uint8_t(block[i] % symbols);
        const size_t capacity = blockSize + 1 + (data[0] & 1 ? 0 : 600);
        std::unique_ptr<uint8_t[]> coded(new uint8_t[capacity]);
        const int n = FSE_compress_Nsymbols(coded.get(), capacity, input.get(), int(blockSize), symbols);
        if (n <= 0)
            abort();
        std::unique_ptr<uint8_t[]> out(new uint8_t[blockSize + 1]);
        if (FSE_decompress(out.get(), blockSize, int(blockSize), coded.get(), size_t(n)) != n)
            abort();
        if (blockSize && std::memcmp(out.get(), input.get(), blockSize) != 0)
            abort();
        return 0;
    }

    // The capacity may be short of the decoded size by the slack in the low bits.
    const size_t capacity = size_t(decodedSize) - std::min<size_t>(size_t(decodedSize), control & 3);
    std::unique_ptr<uint8_t[]> src(new uint8_t[blockSize + 1]);
    std::memcpy(src.get(), block, blockSize);
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity + 1]);
    const int n = FSE_decompress(out.get(), capacity, decodedSize, src.get(), blockSize);
    if (n < 0 || size_t(n) > blockSize)
        abort();
    return 0;
}
