/*
 * Reads and writes nested sections, each a 4- or 8-byte header with a length and a type byte, then
 * the body. Decoding goes from HapDecode through hap_get_section_at_index, which finds the wanted
 * texture, to hap_decode_single_texture, which copies it, runs snappy on it or passes it to
 * decodeChunked. Encoding goes from HapEncode to hap_encode_texture, once per texture. No state is
 * kept between calls. The encoder demands the room that hap_max_encoded_length computes, so that
 * formula and the written layout must change together.
 */
#include "codec/hap/ZKHap.h"

#include "codec/ZKByteOrder.h"

#include <snappy-c.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// 0x0D is the outer container; the next four are the decode instructions and the tables inside
// them. Texture sections use another scheme, storage kind in the high four bits and format in the
// low four, so 0xCB is chunked DXT1.
constexpr unsigned int kSectionMultipleImages = 0x0D;
constexpr unsigned int kSectionDecodeInstructions = 0x01;
constexpr unsigned int kSectionChunkCompressors = 0x02;
constexpr unsigned int kSectionChunkSizes = 0x03;
constexpr unsigned int kSectionChunkOffsets = 0x04;
constexpr unsigned int kChunkPlain = 0x0A;
constexpr unsigned int kChunkSnappy = 0x0B;
// Keeps the decode instructions (5 bytes a chunk + 8) within a 24-bit section length.
constexpr unsigned int kMaxChunks = 3355431;

using zk::readLE32;
using zk::writeLE32;

// Writes a 4-byte header, or the 8-byte one when asked or when the length needs 32 bits.
size_t writeSectionHeader(uint8_t* p, size_t headerSize, size_t bodyLength, unsigned int type)
{
    // bodyLength must be 1 to 0xFFFFFF here: hap_read_section_header takes three zero length bytes
    // as the sign of the long form.
    if (headerSize == 4)
    {
        p[0] = uint8_t(bodyLength);
        p[1] = uint8_t(bodyLength >> 8);
        p[2] = uint8_t(bodyLength >> 16);
        p[3] = uint8_t(type);
        return 4;
    }
    // Zeroed length bytes announce the 32-bit length at byte 4. Readers accept this form for small
    // bodies too, so a caller may reserve 8 bytes before it knows the length.
    p[0] = p[1] = p[2] = 0;
    p[3] = uint8_t(type);
    writeLE32(p + 4, uint32_t(bodyLength));
    return 8;
}

// Inverse of nibbleFormat: a format added to one must be added to the other, or frames written
// here could not be read back.
bool formatNibble(unsigned int format, unsigned int& nibble)
{
    switch (format)
    {
    case HapTextureFormat_RGB_DXT1: nibble = 0xB; return true;
    case HapTextureFormat_RGBA_DXT5: nibble = 0xE; return true;
    case HapTextureFormat_YCoCg_DXT5: nibble = 0xF; return true;
    case HapTextureFormat_A_RGTC1: nibble = 0x1; return true;
    default: return false;
    }
}

// Leaves format untouched for an unknown nibble. 0xD is not listed, so a container nested in a
// container has no format and is refused.
bool nibbleFormat(unsigned int nibble, unsigned int& format)
{
    switch (nibble)
    {
    case 0xB: format = HapTextureFormat_RGB_DXT1; return true;
    case 0xE: format = HapTextureFormat_RGBA_DXT5; return true;
    case 0xF: format = HapTextureFormat_YCoCg_DXT5; return true;
    case 0x1: format = HapTextureFormat_A_RGTC1; return true;
    default: return false;
    }
}

size_t blockSize(unsigned int format)
{
    return (format == HapTextureFormat_RGB_DXT1 || format == HapTextureFormat_A_RGTC1) ? 8 : 16;
}

// The largest count not above the request that divides the number of blocks.
unsigned int chunkCountFor(size_t length, unsigned int format, unsigned int requested)
{
    const size_t blocks = length / blockSize(format);
    size_t count = requested < kMaxChunks ? requested : kMaxChunks;
    if (blocks == 0 || count == 0)
        return 1;
    if (count > blocks)
        count = blocks;
    // Counts down to a divisor so that the chunks hold equal numbers of blocks: for 10 blocks with
    // 4 requested it tries 4, then 3, and settles on 2.
    while (count > 1 && blocks % count != 0)
        --count;
    return unsigned(count);
}

// The last chunk also carries the bytes that do not fill a whole share, so that no byte is lost
// when the input is not a whole number of blocks.
size_t largestChunk(size_t length, unsigned int chunks)
{
    // 44 bytes in 5 chunks: the share is 8 and the last chunk gets 44 - 4 * 8 = 12.
    // hap_encode_texture must split the same way, as the worst-case length is built on this size.
    return length - (chunks - 1) * (length / chunks);
}

} // namespace

unsigned int hap_read_section_header(const void* bytes, size_t available, size_t* outHeaderSize,
                                     size_t* outBodyLength, unsigned int* outType)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || available < 4)
        return HapResult_Bad_Frame;
    size_t headerSize = 4;
    uint64_t body = uint64_t(p[0]) | (uint64_t(p[1]) << 8) | (uint64_t(p[2]) << 16);
    // Zero in the 24-bit field does not mean an empty section but a 32-bit length that follows, so
    // 8 bytes must be there. An empty body can only be written that way.
    if (body == 0)
    {
        if (available < 8)
            return HapResult_Bad_Frame;
        body = readLE32(p + 4);
        headerSize = 8;
    }
    // The subtraction cannot wrap, as available was checked to cover the header. With 10 bytes and
    // a short header, a body of 6 passes and 7 fails. Callers step over the body relying on this.
    if (body > uint64_t(available) - headerSize)
        return HapResult_Bad_Frame;
    if (outHeaderSize)
        *outHeaderSize = headerSize;
    if (outBodyLength)
        *outBodyLength = size_t(body);
    if (outType)
        *outType = p[3];
    return HapResult_No_Error;
}

// Walks the sections of a container up to the index. The returned pointer lies inside the caller's
// frame, past the section's header, and lives only as long as that frame.
unsigned int hap_get_section_at_index(const void* frame, size_t length, unsigned int index,
                                      const void** outSection, size_t* outLength, unsigned int* outType)
{
    if (outSection)
        *outSection = nullptr;
    if (outLength)
        *outLength = 0;
    if (outType)
        *outType = 0;
    size_t headerSize = 0, body = 0;
    unsigned int type = 0;
    unsigned int result = hap_read_section_header(frame, length, &headerSize, &body, &type);
    if (result != HapResult_No_Error)
        return result;
    const uint8_t* bodyStart = static_cast<const uint8_t*>(frame) + headerSize;
    if (type != kSectionMultipleImages)
    {
        if (index != 0)
            return HapResult_Bad_Arguments;
        if (outSection)
            *outSection = bodyStart;
        if (outLength)
            *outLength = body;
        if (outType)
            *outType = type;
        return HapResult_No_Error;
    }
    size_t offset = 0;
    // Each step moves on by at least a 4-byte header, so the walk ends even when bodies are empty.
    // Sections after the wanted one are not looked at.
    for (unsigned int i = 0; offset < body; ++i)
    {
        size_t innerHeader = 0, innerBody = 0;
        unsigned int innerType = 0;
        result = hap_read_section_header(bodyStart + offset, body - offset, &innerHeader, &innerBody, &innerType);
        if (result != HapResult_No_Error)
            return result;
        if (i == index)
        {
            if (outSection)
                *outSection = bodyStart + offset + innerHeader;
            if (outLength)
                *outLength = innerBody;
            if (outType)
                *outType = innerType;
            return HapResult_No_Error;
        }
        offset += innerHeader + innerBody;
    }
    return HapResult_Bad_Arguments;
}

// Walks the whole container, so damage in a later section fails the count even where
// hap_get_section_at_index would still find an earlier texture. A container with an empty body
// gives 0 and no error.
unsigned int HapGetFrameTextureCount(const void* frame, size_t length, unsigned int* outCount)
{
    if (frame == nullptr || outCount == nullptr)
        return HapResult_Bad_Arguments;
    size_t headerSize = 0, body = 0;
    unsigned int type = 0;
    unsigned int result = hap_read_section_header(frame, length, &headerSize, &body, &type);
    if (result != HapResult_No_Error)
        return result;
    if (type != kSectionMultipleImages)
    {
        *outCount = 1;
        return HapResult_No_Error;
    }
    const uint8_t* bodyStart = static_cast<const uint8_t*>(frame) + headerSize;
    unsigned int count = 0;
    for (size_t offset = 0; offset < body; ++count)
    {
        size_t innerHeader = 0, innerBody = 0;
        result = hap_read_section_header(bodyStart + offset, body - offset, &innerHeader, &innerBody, nullptr);
        if (result != HapResult_No_Error)
            return result;
        offset += innerHeader + innerBody;
    }
    *outCount = count;
    return HapResult_No_Error;
}

unsigned int HapGetFrameTextureFormat(const void* frame, size_t length, unsigned int index, unsigned int* outFormat)
{
    if (frame == nullptr || outFormat == nullptr || index > 1)
        return HapResult_Bad_Arguments;
    *outFormat = 0;
    unsigned int type = 0;
    const unsigned int result = hap_get_section_at_index(frame, length, index, nullptr, nullptr, &type);
    if (result != HapResult_No_Error)
        return result;
    if (!nibbleFormat(type & 0x0F, *outFormat))
    {
        *outFormat = 0;
        return HapResult_Bad_Frame;
    }
    return HapResult_No_Error;
}

// Reports through the record instead of a return value, as it may run on a worker thread. It
// touches just its own record and output range, so chunks can run in any order.
void hap_decode_chunk(HapChunkDecodeInfo* chunks, unsigned int index)
{
    HapChunkDecodeInfo& c = chunks[index];
    if (c.compressor == kChunkPlain)
    {
        if (c.compressedChunkSize != c.uncompressedChunkSize)
        {
            c.result = HapResult_Bad_Frame;
            return;
        }
        std::memcpy(c.uncompressedChunkData, c.compressedChunkData, c.compressedChunkSize);
        c.result = HapResult_No_Error;
    }
    else if (c.compressor == kChunkSnappy)
    {
        size_t produced = c.uncompressedChunkSize;
        const snappy_status status =
            snappy_uncompress(reinterpret_cast<const char*>(c.compressedChunkData), c.compressedChunkSize,
                              reinterpret_cast<char*>(c.uncompressedChunkData), &produced);
        if (status == SNAPPY_INVALID_INPUT)
            c.result = HapResult_Bad_Frame;
        else if (status != SNAPPY_OK)
            c.result = HapResult_Internal_Error;
        // A chunk that yields fewer bytes than announced would leave stale bytes behind.
        else if (produced != c.uncompressedChunkSize)
            c.result = HapResult_Bad_Frame;
        else
            c.result = HapResult_No_Error;
    }
    else
        c.result = HapResult_Bad_Frame;
}

namespace {

void decodeChunkWork(void* p, unsigned int index)
{
    hap_decode_chunk(static_cast<HapChunkDecodeInfo*>(p), index);
}

// Works in three passes: find the tables in the decode instructions, check and size each chunk,
// then decode. Nothing is written to destination before the second pass has shown that the whole
// output fits.
unsigned int decodeChunked(const uint8_t* body, size_t length, HapDecodeCallback callback, void* info,
                           uint8_t* destination, size_t capacity, size_t* outBytesUsed)
{
    size_t instrHeader = 0, instrBody = 0;
    unsigned int instrType = 0;
    if (hap_read_section_header(body, length, &instrHeader, &instrBody, &instrType) != HapResult_No_Error)
        return HapResult_Bad_Frame;
    if (instrType != kSectionDecodeInstructions || instrBody == 0)
        return HapResult_Bad_Frame;

    const uint8_t* instr = body + instrHeader;
    const uint8_t* compressors = nullptr;
    const uint8_t* sizes = nullptr;
    const uint8_t* offsets = nullptr;
    size_t chunkCount = 0;
    bool haveCount = false;
    for (size_t pos = 0; pos < instrBody;)
    {
        size_t h = 0, b = 0;
        unsigned int t = 0;
        if (hap_read_section_header(instr + pos, instrBody - pos, &h, &b, &t) != HapResult_No_Error)
            return HapResult_Bad_Frame;
        const uint8_t* data = instr + pos + h;
        size_t count = 0;
        bool isTable = true;
        switch (t)
        {
        case kSectionChunkCompressors: compressors = data; count = b; break;
        case kSectionChunkSizes:
            if (b % 4 != 0)
                return HapResult_Bad_Frame;
            sizes = data;
            count = b / 4;
            break;
        case kSectionChunkOffsets:
            if (b % 4 != 0)
                return HapResult_Bad_Frame;
            offsets = data;
            count = b / 4;
            break;
        default: isTable = false; break;
        }
        if (isTable)
        {
            // The tables are indexed by the same chunk number below, so a shorter one would be
            // read past its end if counts could differ. Of repeated tables with equal counts the
            // last is used.
            if (haveCount && count != chunkCount)
                return HapResult_Bad_Frame;
            chunkCount = count;
            haveCount = true;
        }
        pos += h + b;
    }
    // The offset table is optional, the other two are not. The upper limit lets the count go to
    // the callback as an unsigned int.
    if (compressors == nullptr || sizes == nullptr || chunkCount == 0 || chunkCount > 0xFFFFFFFFu)
        return HapResult_Bad_Frame;

    // Chunk data follows the decode instructions and ends with the section.
    const size_t dataStart = instrHeader + instrBody;
    const uint64_t dataLength = uint64_t(length) - dataStart;
    const uint8_t* data = body + dataStart;

    std::vector<HapChunkDecodeInfo> chunks;
    try
    {
        chunks.resize(chunkCount);
    }
    catch (const std::bad_alloc&)
    {
        return HapResult_Internal_Error;
    }
    uint64_t running = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < chunkCount; ++i)
    {
        HapChunkDecodeInfo& c = chunks[i];
        const uint64_t size = readLE32(sizes + 4 * i);
        // Without an offset table the chunks lie end to end: sizes 10, 20 and 5 give offsets 0, 10
        // and 30.
        const uint64_t offset = offsets ? uint64_t(readLE32(offsets + 4 * i)) : running;
        running += size;
        if (offset > dataLength || size > dataLength - offset)
            return HapResult_Bad_Frame;
        c.compressor = compressors[i];
        c.compressedChunkData = data + offset;
        c.compressedChunkSize = size_t(size);
        if (c.compressor == kChunkSnappy)
        {
            // Snappy data begins with its uncompressed length, so the output can be laid out
            // before anything is decompressed. hap_decode_chunk later checks that this many bytes
            // were produced.
            size_t out = 0;
            const snappy_status status =
                snappy_uncompressed_length(reinterpret_cast<const char*>(c.compressedChunkData), c.compressedChunkSize, &out);
            if (status == SNAPPY_INVALID_INPUT)
                return HapResult_Bad_Frame;
            if (status != SNAPPY_OK)
                return HapResult_Internal_Error;
            c.uncompressedChunkSize = out;
        }
        else
            c.uncompressedChunkSize = c.compressedChunkSize;
        total += c.uncompressedChunkSize;
        if (total > capacity)
            return HapResult_Buffer_Too_Small;
    }
    size_t position = 0;
    for (HapChunkDecodeInfo& c : chunks)
    {
        // Chunks get adjoining ranges that do not overlap, which is what allows them to run in
        // parallel. The preset error stays if the callback skips a chunk, so a missed chunk fails
        // the decode.
        c.uncompressedChunkData = destination + position;
        c.result = HapResult_Internal_Error;
        position += c.uncompressedChunkSize;
    }
    if (chunkCount == 1)
        hap_decode_chunk(chunks.data(), 0);
    else
        callback(decodeChunkWork, chunks.data(), unsigned(chunkCount), info);
    // The lowest-numbered failing chunk gives the result, whatever order they ran in. The
    // destination may be partly written by then.
    for (const HapChunkDecodeInfo& c : chunks)
        if (c.result != HapResult_No_Error)
            return c.result;
    if (outBytesUsed)
        *outBytesUsed = size_t(total);
    return HapResult_No_Error;
}

} // namespace

// type is the section's type byte. outFormat is set before the data is decoded, so it can hold a
// format even when the call fails; outBytesUsed is written only on success. The section pointer
// may be null only with a length of 0.
unsigned int hap_decode_single_texture(const void* section, size_t length, unsigned int type,
                                       HapDecodeCallback callback, void* info, void* destination,
                                       size_t capacity, size_t* outBytesUsed, unsigned int* outFormat)
{
    if (outFormat)
        *outFormat = 0;
    if (section == nullptr && length != 0)
        return HapResult_Bad_Arguments;
    unsigned int format = 0;
    if (!nibbleFormat(type & 0x0F, format))
        return HapResult_Bad_Frame;
    if (outFormat)
        *outFormat = format;
    const uint8_t* body = static_cast<const uint8_t*>(section);
    uint8_t* out = static_cast<uint8_t*>(destination);
    // 0xA0 is plain, 0xB0 one snappy block, 0xC0 chunks with decode instructions.
    // hap_encode_texture writes only the first and the last: a single snappy chunk still becomes
    // 0xC0.
    switch (type & 0xF0)
    {
    case 0xA0:
        if (capacity < length)
            return HapResult_Buffer_Too_Small;
        if (length)
            std::memcpy(out, body, length);
        if (outBytesUsed)
            *outBytesUsed = length;
        return HapResult_No_Error;
    case 0xB0:
    {
        size_t expected = 0;
        if (snappy_uncompressed_length(reinterpret_cast<const char*>(body), length, &expected) != SNAPPY_OK)
            return HapResult_Internal_Error;
        if (capacity < expected)
            return HapResult_Buffer_Too_Small;
        size_t produced = expected;
        if (snappy_uncompress(reinterpret_cast<const char*>(body), length, reinterpret_cast<char*>(out), &produced) !=
            SNAPPY_OK)
            return HapResult_Internal_Error;
        if (produced != expected)
            return HapResult_Bad_Frame;
        if (outBytesUsed)
            *outBytesUsed = produced;
        return HapResult_No_Error;
    }
    case 0xC0:
        if (callback == nullptr)
            return HapResult_Bad_Arguments;
        return decodeChunked(body, length, callback, info, out, capacity, outBytesUsed);
    default: return HapResult_Bad_Frame;
    }
}

unsigned int HapDecode(const void* frame, size_t length, unsigned int index, HapDecodeCallback callback,
                       void* info, void* destination, size_t capacity, size_t* outBytesUsed,
                       unsigned int* outFormat)
{
    if (frame == nullptr || callback == nullptr || destination == nullptr || outFormat == nullptr || index >= 2)
        return HapResult_Bad_Arguments;
    const void* section = nullptr;
    size_t sectionLength = 0;
    unsigned int type = 0;
    const unsigned int result = hap_get_section_at_index(frame, length, index, &section, &sectionLength, &type);
    if (result != HapResult_No_Error)
        return result;
    return hap_decode_single_texture(section, sectionLength, type, callback, info, destination, capacity,
                                     outBytesUsed, outFormat);
}

// Upper bound for hap_encode_texture. The 5 bytes a chunk are its compressor byte and 4-byte size;
// the 20 are a long section header (8) and the short headers of the instructions and two tables (3
// * 4). Uncompressed DXT1 of 4096 bytes in 4 chunks gives 4096 + 20 + 20 = 4136.
size_t hap_max_encoded_length(size_t length, unsigned int format, unsigned int compressor, unsigned int chunkCount)
{
    const unsigned int chunks = chunkCountFor(length, format, chunkCount);
    if (compressor == HapCompressorSnappy)
        return size_t(chunks) * snappy_max_compressed_length(largestChunk(length, chunks)) + 5 * size_t(chunks) + 20;
    return length + 5 * size_t(chunks) + 20;
}

// Returns 0 for bad arguments. Snappy is assumed for each texture; its bound is above the plain
// one, so the result also holds for HapCompressorNone.
size_t HapMaxEncodedLength(unsigned int count, const size_t* lengths, const unsigned int* formats,
                           const unsigned int* chunkCounts)
{
    if ((count != 1 && count != 2) || lengths == nullptr || formats == nullptr || chunkCounts == nullptr)
        return 0;
    size_t total = 8;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (chunkCounts[i] == 0)
            return 0;
        total += hap_max_encoded_length(lengths[i], formats[i], HapCompressorSnappy, chunkCounts[i]);
    }
    return total;
}

// Writes one full section, header included. Snappy chunks are compressed straight into place
// behind tables of known size; if that attempt is not kept, the plain section is written over it.
unsigned int hap_encode_texture(const void* input, size_t length, unsigned int format, unsigned int compressor,
                                unsigned int chunkCount, void* destination, size_t capacity, size_t* outBytesUsed)
{
    unsigned int nibble = 0;
    if (input == nullptr || length == 0 || !formatNibble(format, nibble) ||
        (compressor != HapCompressorNone && compressor != HapCompressorSnappy) || destination == nullptr ||
        outBytesUsed == nullptr || length > 0xFFFFFFFFu)
        return HapResult_Bad_Arguments;
    // The worst case is demanded up front and the writes below rely on it. A buffer that would
    // have held the final result can therefore still be refused.
    if (capacity < hap_max_encoded_length(length, format, compressor, chunkCount))
        return HapResult_Buffer_Too_Small;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t headerSize = length < (size_t(1) << 24) ? 4 : 8;

    if (compressor == HapCompressorSnappy)
    {
        const unsigned int chunks = chunkCountFor(length, format, chunkCount);
        // The header size must be fixed before anything is placed behind it, so it is taken from
        // the longest possible body: 4 + 5 * chunks + 8 + length. This holds because no chunk is
        // stored longer than its input.
        if (length + 5 * size_t(chunks) + 12 > 0xFFFFFF)
            headerSize = 8;
        // For 2 chunks this is 18: a table of 4 + 2 bytes and one of 4 + 8. With the instructions'
        // own header, chunk data starts 22 bytes behind the top header. No offset table is
        // written, as the chunks lie end to end.
        const size_t instrBody = 5 * size_t(chunks) + 8;
        uint8_t* instr = out + headerSize;
        writeSectionHeader(instr, 4, instrBody, kSectionDecodeInstructions);
        uint8_t* compressorTable = instr + 4;
        writeSectionHeader(compressorTable, 4, chunks, kSectionChunkCompressors);
        compressorTable += 4;
        uint8_t* sizeTable = compressorTable + chunks;
        writeSectionHeader(sizeTable, 4, 4 * size_t(chunks), kSectionChunkSizes);
        sizeTable += 4;
        uint8_t* chunkData = instr + 4 + instrBody;
        const size_t share = length / chunks;
        size_t written = 0;
        for (unsigned int i = 0; i < chunks; ++i)
        {
            const uint8_t* src = in + size_t(i) * share;
            const size_t n = (i + 1 == chunks) ? length - size_t(i) * share : share;
            size_t produced = size_t(out + capacity - (chunkData + written));
            if (snappy_compress(reinterpret_cast<const char*>(src), n, reinterpret_cast<char*>(chunkData + written),
                                &produced) != SNAPPY_OK)
                return HapResult_Internal_Error;
            // A chunk that snappy does not shrink is copied plainly over the attempt: 8 bytes that
            // come out as 10 are stored as 8.
            if (produced < n)
                compressorTable[i] = uint8_t(kChunkSnappy);
            else
            {
                std::memcpy(chunkData + written, src, n);
                produced = n;
                compressorTable[i] = uint8_t(kChunkPlain);
            }
            writeLE32(sizeTable + 4 * size_t(i), uint32_t(produced));
            written += produced;
        }
        const size_t body = 4 + instrBody + written;
        if (body < headerSize + length)
        {
            writeSectionHeader(out, headerSize, body, 0xC0 | nibble);
            *outBytesUsed = headerSize + body;
            return HapResult_No_Error;
        }
        // Undoes the wider header the tables may have needed: 16777210 bytes in 1 chunk take 8
        // there, as 16777210 + 17 passes 0xFFFFFF, but stored plainly they fit the 4-byte form.
        headerSize = length < (size_t(1) << 24) ? 4 : 8;
    }
    writeSectionHeader(out, headerSize, length, 0xA0 | nibble);
    std::memcpy(out + headerSize, in, length);
    *outBytesUsed = headerSize + length;
    return HapResult_No_Error;
}

// One texture is written as a bare section, two go inside a container in input order. On failure
// outBytesUsed is untouched, but destination may already hold part of a frame.
unsigned int HapEncode(unsigned int count, const void* const* inputs, const size_t* lengths,
                       const unsigned int* formats, const unsigned int* compressors,
                       const unsigned int* chunkCounts, void* destination, size_t capacity,
                       size_t* outBytesUsed)
{
    if ((count != 1 && count != 2) || inputs == nullptr || lengths == nullptr || formats == nullptr ||
        compressors == nullptr || chunkCounts == nullptr || destination == nullptr || outBytesUsed == nullptr ||
        capacity == 0)
        return HapResult_Bad_Arguments;
    for (unsigned int i = 0; i < count; ++i)
        if (chunkCounts[i] == 0)
            return HapResult_Bad_Arguments;
    if (count == 1)
        return hap_encode_texture(inputs[0], lengths[0], formats[0], compressors[0], chunkCounts[0], destination,
                                  capacity, outBytesUsed);

    const auto secondary = [](unsigned int f) {
        return f == HapTextureFormat_YCoCg_DXT5 || f == HapTextureFormat_A_RGTC1;
    };
    if (!secondary(formats[0]) && !secondary(formats[1]))
        return HapResult_Bad_Arguments;
    // Worst-case size from the requested chunk counts. It can pass 0xFFFFFF while the bytes
    // written do not; the long header is then kept, which the reader accepts for small bodies too.
    uint64_t estimate = 0;
    for (unsigned int i = 0; i < 2; ++i)
        estimate += uint64_t(lengths[i]) + 5 * uint64_t(chunkCounts[i]) + 12;
    // Sections go behind room for the long header; moved down when the short one suffices.
    if (capacity < 8)
        return HapResult_Buffer_Too_Small;
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t used = 0;
    for (unsigned int i = 0; i < 2; ++i)
    {
        size_t n = 0;
        // The second texture gets the room left after the first one's real size, and must still
        // fit its own worst case there.
        const unsigned int result = hap_encode_texture(inputs[i], lengths[i], formats[i], compressors[i],
                                                       chunkCounts[i], out + 8 + used, capacity - 8 - used, &n);
        if (result != HapResult_No_Error)
            return result;
        used += n;
    }
    if (used > 0xFFFFFFFFu)
        return HapResult_Buffer_Too_Small;
    if (estimate > 0xFFFFFF || used > 0xFFFFFF)
        writeSectionHeader(out, 8, used, kSectionMultipleImages);
    else
    {
        std::memmove(out + 4, out + 8, used);
        writeSectionHeader(out, 4, used, kSectionMultipleImages);
        // Makes the shared sum below right for the short header: 100 bytes used become 96, and 96
        // + 8 = 104 is 4 + 100.
        used -= 4;
    }
    *outBytesUsed = used + 8;
    return HapResult_No_Error;
}
