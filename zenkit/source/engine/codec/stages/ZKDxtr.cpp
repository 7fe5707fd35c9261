/*
 * Compresses DXT1 and DXT5 data without loss by replacing repeated block parts with copies from
 * earlier blocks, and expands it again. A stream is the first block raw, then 2-bit codes gathered
 * in 32-bit control words, with payload bytes between the words. The encoder walks the blocks in
 * order, finds candidates through the workspace's hash tables and writes through CodeWriter; the
 * decoder follows the same sequence through StreamReader and copies from its own output. Both must
 * start a control word at the same moment, because nothing in the stream marks one. The expanded
 * size is not stored, so the caller supplies it.
 */
#include "codec/stages/ZKDxtr.h"

#include <bit>
#include <cstring>
#include <new>

// Entries are byte offsets of blocks from the start of the input, 0 when empty (block 0 then
// stands in, which is a real block and therefore a valid candidate). Each table has two spare
// entries so that the second chance after the last slot stays inside it.
struct DXTR_Workspace
{
    // The sizes belong to the shifts in the slot functions: >> 15 leaves 17 bits or 131072 slots,
    // >> 16 leaves 65536 and >> 18 leaves 16384. A smaller shift without a larger table would
    // index past its end.
    uint32_t whole[131072 + 2];
    uint32_t endpoints[65536 + 2];
    uint32_t indices[65536 + 2];
    uint32_t alpha[16384 + 2];
};
static_assert(sizeof(DXTR_Workspace) == DXTR_kWorkspaceSize);

namespace {

constexpr uint32_t kMaxDistance = 65793;      // code 3: 258 + 0xFFFF
constexpr uint32_t kMaxAlphaDistance = 65537; // A = 2: 2 + 0xFFFF

// Little-endian on every host, because the stream is, and because the hash slots and so the
// compressed bytes should not depend on the machine.
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// Host order is enough here: the values are only compared or copied back.
inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t wholeSlot(uint32_t x, uint32_t y) { return (x * 0x9E3779B1u + y * 0x85EBCA77u) >> 15; }
inline uint32_t endpointSlot(uint32_t x) { return (x * 0x9E3779B1u) >> 16; }
inline uint32_t indexSlot(uint32_t y) { return (y * 0x85EBCA77u) >> 16; }
inline uint32_t alphaSlot(uint32_t a, uint32_t b) { return (a * 0x9E3779B1u + b * 0x85EBCA77u) >> 18; }

// ---------------------------------------------------------------------------------------------
// Encoder

class CodeWriter
{
public:
    explicit CodeWriter(uint8_t* out) : out_(out) {}

    // Packs codes from the low bits up, so 1, 2, 0 give 1 | 2 << 2 = 9. The word's 4 bytes are
    // reserved only when its first code arrives, because the reader fetches a word at that moment;
    // reserving them as soon as the previous word fills would put them ahead of the payload of its
    // last code.
    void code(uint32_t c)
    {
        if (count_ == 16)
        {
            wordPos_ = pos_;
            pos_ += 4;
            word_ = 0;
            count_ = 0;
            open_ = true;
        }
        word_ |= c << (2 * count_);
        if (++count_ == 16)
        {
            store();
            open_ = false;
        }
    }

    void byte(uint32_t v) { out_[pos_++] = uint8_t(v); }
    void word16(uint32_t v)
    {
        out_[pos_++] = uint8_t(v);
        out_[pos_++] = uint8_t(v >> 8);
    }
    void bytes(const uint8_t* p, size_t n)
    {
        std::memcpy(out_ + pos_, p, n);
        pos_ += n;
    }

    // Copy code for distance k (1 ... 65793) and its payload.
    void distance(uint32_t k)
    {
        // Each range starts where the shorter one ends: 257 is code 2 with byte 255, and 300 is
        // code 3 with the word 42, which the reader turns back into 258 + 42.
        if (k == 1)
            code(1);
        else if (k <= 257)
        {
            code(2);
            byte(k - 2);
        }
        else
        {
            code(3);
            word16(k - 258);
        }
    }

    // Counts of 255 or more: byte 255, then the rest as 16-bit words, 0xFFFF while 65535 remain.
    void count(size_t c)
    {
        if (c < 255)
        {
            byte(uint32_t(c));
            return;
        }
        // 300 becomes 255 and the word 45. The closing word is written even when it is 0, as for
        // exactly 255, because the reader goes on until it meets a word other than 0xFFFF.
        byte(255);
        size_t rest = c - 255;
        while (rest >= 65535)
        {
            word16(0xFFFF);
            rest -= 65535;
        }
        word16(uint32_t(rest));
    }

    // Stores a partly filled control word, whose reserved bytes are otherwise never written. A
    // full one has been stored already.
    void finish()
    {
        if (open_)
            store();
        open_ = false;
    }

    size_t pos() const { return pos_; }
    void skip(size_t n) { pos_ += n; }

private:
    void store()
    {
        out_[wordPos_] = uint8_t(word_);
        out_[wordPos_ + 1] = uint8_t(word_ >> 8);
        out_[wordPos_ + 2] = uint8_t(word_ >> 16);
        out_[wordPos_ + 3] = uint8_t(word_ >> 24);
    }

    uint8_t* out_;
    size_t pos_ = 0;
    size_t wordPos_ = 0;
    uint32_t word_ = 0;
    uint32_t count_ = 16; // 16: the next code starts a new word
    bool open_ = false;
};

// Codes the colour part (8 bytes at `colourOffset` inside the block) of the block at byte offset
// `cur`, against the colour parts of earlier blocks.
class ColourCoder
{
public:
    ColourCoder(DXTR_Workspace& ws, const uint8_t* src, uint32_t blockSize, uint32_t colourOffset)
        : ws_(ws), src_(src), bs_(blockSize), co_(colourOffset)
    {
    }

    void code(CodeWriter& w, uint32_t cur)
    {
        const uint8_t* part = src_ + cur + co_;
        const uint32_t x = load32(part);
        const uint32_t y = load32(part + 4);
        // All three probes run before a choice is made, since each also records this block in its
        // table; skipping some after a whole match would hide the block from later searches. The
        // tables hold earlier blocks only, so a real distance is at least 1 and 0 can mean no
        // match.
        const uint32_t kw = probeWhole(cur, x, y);
        const uint32_t ke = probeEndpoints(cur, x);
        const uint32_t ki = probeIndices(cur, y);
        if (kw != 0)
        {
            w.distance(kw);
            return;
        }
        // Split form: after this 0, endpoints and indices each get their own code, where 0
        // announces 4 literal bytes.
        w.code(0);
        if (ke != 0)
            w.distance(ke);
        else
        {
            w.code(0);
            w.bytes(part, 4);
        }
        if (ki != 0)
            w.distance(ki);
        else
        {
            w.code(0);
            w.bytes(part + 4, 4);
        }
    }

private:
    uint32_t distance(uint32_t cur, uint32_t cand) const { return (cur - cand) / bs_; }
    uint64_t wholeAt(uint32_t off) const { return load64(src_ + off + co_); }
    uint32_t endpointsAt(uint32_t off) const { return load32(src_ + off + co_); }
    uint32_t indicesAt(uint32_t off) const { return load32(src_ + off + co_ + 4); }

    // Tries t[0], then t[1], and makes cur the newest entry. t[1] is also the first entry of the
    // next slot, so a candidate may come from another hash and has to be compared with the source
    // bytes. It is tried and replaced only when older than t[0], which preserves a neighbour's
    // newer entry. A missed candidate costs size, not correctness.
    uint32_t probeWhole(uint32_t cur, uint32_t x, uint32_t y)
    {
        uint32_t* t = ws_.whole + wholeSlot(x, y);
        const uint64_t part = load64(src_ + cur + co_);
        const uint32_t first = t[0];
        uint32_t k = 0;
        if (wholeAt(first) == part)
        {
            const uint32_t d = distance(cur, first);
            if (d <= kMaxDistance)
                k = d;
        }
        else if (t[1] < first)
        {
            const uint32_t second = t[1];
            const uint32_t d = distance(cur, second);
            if (wholeAt(second) == part && d <= kMaxDistance)
                k = d;
            t[1] = first;
        }
        t[0] = cur;
        return k;
    }

    // Here the second entry is tried whatever its age, but a first match that lies too far away
    // ends the search. probeIndices goes on to the second entry in that case, so merging the two
    // could change the compressed bytes.
    uint32_t probeEndpoints(uint32_t cur, uint32_t x)
    {
        uint32_t* t = ws_.endpoints + endpointSlot(x);
        const uint32_t first = t[0];
        uint32_t k = 0;
        if (endpointsAt(first) == x)
        {
            const uint32_t d = distance(cur, first);
            if (d <= kMaxDistance)
                k = d;
        }
        else
        {
            const uint32_t d = distance(cur, t[1]);
            if (endpointsAt(t[1]) == x && d <= kMaxDistance)
                k = d;
        }
        if (t[1] < first)
            t[1] = first;
        t[0] = cur;
        return k;
    }

    uint32_t probeIndices(uint32_t cur, uint32_t y)
    {
        uint32_t* t = ws_.indices + indexSlot(y);
        const uint32_t first = t[0];
        uint32_t k = 0;
        const uint32_t d1 = distance(cur, first);
        if (indicesAt(first) == y && d1 <= kMaxDistance)
            k = d1;
        else
        {
            const uint32_t d2 = distance(cur, t[1]);
            if (indicesAt(t[1]) == y && d2 <= kMaxDistance)
                k = d2;
        }
        if (t[1] < first)
            t[1] = first;
        t[0] = cur;
        return k;
    }

    DXTR_Workspace& ws_;
    const uint8_t* src_;
    uint32_t bs_;
    uint32_t co_;
};

// The size limit also keeps the encoders' 32-bit offset from wrapping as it steps up to n. The
// full bound is required although a successful result is at most n, because the position is
// checked between blocks and not at each byte.
bool acceptInput(DXTR_Workspace* ws, const uint8_t* src, size_t n, const uint8_t* dst, size_t capacity,
                 size_t blockSize)
{
    // One block cannot be coded smaller than itself; offsets live in 32 bits.
    return ws != nullptr && src != nullptr && dst != nullptr && n % blockSize == 0 && n >= 2 * blockSize &&
           n <= 0xFFFFFFF0u && capacity >= DXTR_compressBound(n);
}

// Needed before every compression: offsets left from an earlier, longer input could point past the
// end of this one and be read as candidates.
void clearTables(DXTR_Workspace& ws, bool withAlpha)
{
    std::memset(ws.whole, 0, sizeof(ws.whole));
    std::memset(ws.endpoints, 0, sizeof(ws.endpoints));
    std::memset(ws.indices, 0, sizeof(ws.indices));
    if (withAlpha)
        std::memset(ws.alpha, 0, sizeof(ws.alpha));
}

// ---------------------------------------------------------------------------------------------
// Decoder: every read is checked against the source length, every distance and count against
// the blocks written so far and the blocks left.

class StreamReader
{
public:
    // pos_ never passes len_, so len_ - pos_ in the checks below cannot wrap. left_ starts at 0,
    // which makes the first code fetch a control word.
    StreamReader(const uint8_t* src, size_t length) : src_(src), len_(length) {}

    bool code(uint32_t& c)
    {
        if (left_ == 0)
        {
            if (len_ - pos_ < 4)
                return false;
            word_ = load32(src_ + pos_);
            pos_ += 4;
            left_ = 16;
        }
        c = word_ & 3;
        word_ >>= 2;
        --left_;
        return true;
    }

    bool byte(uint32_t& v)
    {
        if (pos_ >= len_)
            return false;
        v = src_[pos_++];
        return true;
    }

    bool word16(uint32_t& v)
    {
        if (len_ - pos_ < 2)
            return false;
        v = uint32_t(src_[pos_]) | (uint32_t(src_[pos_ + 1]) << 8);
        pos_ += 2;
        return true;
    }

    const uint8_t* take(size_t n)
    {
        if (len_ - pos_ < n)
            return nullptr;
        const uint8_t* p = src_ + pos_;
        pos_ += n;
        return p;
    }

    // Distance of copy code c (1 to 3).
    bool distance(uint32_t c, uint32_t& k)
    {
        uint32_t v = 0;
        if (c == 1)
        {
            k = 1;
            return true;
        }
        if (c == 2)
        {
            if (!byte(v))
                return false;
            k = 2 + v;
            return true;
        }
        if (!word16(v))
            return false;
        k = 258 + v;
        return true;
    }

    // A run or repeat count; fails as soon as it exceeds `most`.
    bool count(size_t most, size_t& c)
    {
        uint32_t b = 0;
        if (!byte(b))
            return false;
        c = b;
        if (b == 255)
        {
            // Testing c before each further word stops a damaged stream of 0xFFFF words early; the
            // comparison after the loop covers the last word.
            for (;;)
            {
                uint32_t w = 0;
                if (c > most || !word16(w))
                    return false;
                c += w;
                if (w != 0xFFFF)
                    break;
            }
        }
        return c <= most;
    }

    size_t pos() const { return pos_; }

    // Bytes a colour part may take at most: a control word, then 4 literal bytes per half (its
    // 3 codes start at most one new word).
    static constexpr size_t kColourWorst = 12;

    // Colour part at `part`, block `b` of stride bs, when at least kColourWorst bytes remain: no
    // read needs a length check, and every payload is fetched with one 4-byte load. The part is
    // stored with one 8-byte write so that a later 8-byte copy of it forwards from the store.
    template <size_t bs>
    bool colourFast(uint8_t* part, size_t b)
    {
        // Indexed by the code: for code 3 with 42 in the next two bytes, the distance is 258 + 42
        // = 300 and the input advances by 2.
        static constexpr uint32_t kOffset[4] = {0, 1, 2, 258};
        static constexpr uint32_t kMaskOf[4] = {0, 0, 0xFF, 0xFFFF};
        static constexpr uint32_t kHalfCost[4] = {4, 0, 1, 2}; // code 0 takes 4 literal bytes
        const uint8_t* in = src_ + pos_;
        // Payload loads take 4 bytes even where fewer belong to the payload. The 12 bytes required
        // cover the worst case: a control word, a first literal and the load for the second half.
        const uint32_t w = nextFast(in);
        uint64_t v = 0;
        if (w != 0)
        {
            const uint32_t k = kOffset[w] + (load32(in) & kMaskOf[w]);
            in += kHalfCost[w];
            // A larger k would reach before block 0. Returning here leaves pos_ behind the control
            // word state, so the reader must not be used after a failure.
            if (k > b)
                return false;
            v = load64(part - size_t(k) * bs);
        }
        else
        {
            uint32_t half[2];
            for (int h = 0; h < 2; ++h)
            {
                const uint32_t c = nextFast(in);
                uint32_t lit;
                std::memcpy(&lit, in, 4);
                const uint32_t k = kOffset[c] + (load32(in) & kMaskOf[c]);
                in += kHalfCost[c];
                if (k > b)
                    return false;
                // k is 0 for a literal: the load then reads this part's own bytes, in bounds.
                uint32_t copied;
                std::memcpy(&copied, part + 4 * h - size_t(k) * bs, 4);
                half[h] = c == 0 ? lit : copied;
            }
            std::memcpy(&v, half, 8);
        }
        std::memcpy(part, &v, 8);
        pos_ = size_t(in - src_);
        return true;
    }

    size_t left() const { return len_ - pos_; }

private:
    // Works like code() without the length check and shares word_ and left_ with it, so the
    // decoder can change paths between blocks.
    uint32_t nextFast(const uint8_t*& in)
    {
        if (left_ == 0)
        {
            word_ = load32(in);
            in += 4;
            left_ = 16;
        }
        const uint32_t c = word_ & 3;
        word_ >>= 2;
        --left_;
        return c;
    }

    const uint8_t* src_;
    size_t len_;
    size_t pos_ = 0;
    uint32_t word_ = 0;
    uint32_t left_ = 0;
};

// Decodes the colour part of block `b` (byte offset b * blockSize + colourOffset).
bool decodeColour(StreamReader& r, uint8_t* dst, size_t b, size_t blockSize, size_t colourOffset)
{
    uint8_t* part = dst + b * blockSize + colourOffset;
    uint32_t c = 0;
    uint32_t k = 0;
    if (!r.code(c))
        return false;
    if (c != 0)
    {
        if (!r.distance(c, k) || k > b)
            return false;
        // The source is at least one whole block back, so the 8 bytes cannot overlap, as memcpy
        // requires.
        std::memcpy(part, part - size_t(k) * blockSize, 8);
        return true;
    }
    for (size_t half = 0; half < 8; half += 4)
    {
        if (!r.code(c))
            return false;
        if (c != 0)
        {
            if (!r.distance(c, k) || k > b)
                return false;
            std::memcpy(part + half, part + half - size_t(k) * blockSize, 4);
        }
        else
        {
            const uint8_t* lit = r.take(4);
            if (lit == nullptr)
                return false;
            std::memcpy(part + half, lit, 4);
        }
    }
    return true;
}

// The same for a DXT5 block's colour part, on the fast path while enough input remains.
bool decodeColourDXT5(StreamReader& r, uint8_t* dst, size_t b)
{
    // Tested per block, because alpha codes and payloads are read between the colour parts.
    if (r.left() >= StreamReader::kColourWorst)
        return r.colourFast<16>(dst + b * 16 + 8, b);
    return decodeColour(r, dst, b, 16, 8);
}

// Zeroes the whole output, so a caller that ignores the 0 does not see a partly decoded image.
size_t fail(uint8_t* dst, size_t n)
{
    if (dst != nullptr)
        std::memset(dst, 0, n);
    return 0;
}

} // namespace

// The margin holds what is written after the last position check: a DXT5 block adds at most 20
// bytes (control word, 8 alpha, 8 colour), and a long run count 2 bytes per 65535 blocks. For n =
// 64 the bound is 64 + 8 + 64 = 136.
size_t DXTR_compressBound(size_t n) { return n + n / 8 + 64; }

// Null when memory runs out; the compressors then return 0, and freeing null does nothing. The
// tables stay unset until a compression clears them.
DXTR_Workspace* DXTR_createWorkspace() { return new (std::nothrow) DXTR_Workspace; }

void DXTR_freeWorkspace(DXTR_Workspace* workspace) { delete workspace; }

// The memory stays the caller's and must outlive the workspace. The result must not go to
// DXTR_freeWorkspace, which would delete storage that this function did not allocate.
DXTR_Workspace* DXTR_workspaceFromMemory(void* memory, size_t size)
{
    if (memory == nullptr || size < sizeof(DXTR_Workspace) ||
        reinterpret_cast<uintptr_t>(memory) % alignof(DXTR_Workspace) != 0)
        return nullptr;
    return new (memory) DXTR_Workspace;
}

// Block 0 goes out raw, as there is nothing before it to copy. Returns 0 for rejected input and
// for a result longer than n; exactly n still succeeds. A workspace can be reused, but by one call
// at a time.
size_t DXTR_compressDXT1_Workspace(DXTR_Workspace* ws, const uint8_t* src, size_t n, uint8_t* dst,
                                   size_t capacity)
{
    constexpr uint32_t bs = 8;
    if (!acceptInput(ws, src, n, dst, capacity, bs))
        return 0;
    clearTables(*ws, false);
    CodeWriter w(dst);
    w.bytes(src, bs);
    ColourCoder colour(*ws, src, bs, 0);
    for (uint32_t cur = bs; cur < n; cur += bs)
    {
        // Each block writes at most 12 bytes; the bound leaves room for one past n.
        if (w.pos() > n)
            return 0;
        colour.code(w, cur);
    }
    w.finish();
    return w.pos() > n ? 0 : w.pos();
}

// Each step writes one alpha code: 0 repeats whole blocks, 1 keeps the previous alpha over
// separately coded colours, 2 copies alpha from farther back, and 3 stores it. The cases are tried
// in that order, which is cheapest first for alpha.
size_t DXTR_compressDXT5_Workspace(DXTR_Workspace* ws, const uint8_t* src, size_t n, uint8_t* dst,
                                   size_t capacity)
{
    constexpr uint32_t bs = 16;
    if (!acceptInput(ws, src, n, dst, capacity, bs))
        return 0;
    clearTables(*ws, true);
    const uint32_t blocks = uint32_t(n / bs);
    CodeWriter w(dst);
    w.bytes(src, bs);
    ColourCoder colour(*ws, src, bs, 8);
    auto block = [&](uint32_t i) { return src + size_t(i) * bs; };

    uint32_t i = 1;
    while (i < blocks)
    {
        if (w.pos() > n)
            return 0;
        const uint8_t* prev = block(i - 1);
        const uint8_t* cur = block(i);
        const uint64_t alpha = load64(cur);
        const bool sameAlpha = alpha == load64(prev);
        const bool sameColour = load64(cur + 8) == load64(prev + 8);
        const uint32_t aslot = alphaSlot(load32(cur), load32(cur + 4));
        if (sameAlpha && sameColour)
        {
            // Whole-block repeat of the previous block.
            uint32_t end = i + 1;
            while (end < blocks && std::memcmp(block(end), cur, bs) == 0)
                ++end;
            w.code(0);
            // The count leaves out the first block of the run: five repeats from i = 3 give end =
            // 8 and a stored 4.
            w.count(end - i - 1);
            // Points at the last block of the run, the nearest source for later ones. The colour
            // tables are not updated here; their older entries stay valid, only farther away.
            ws->alpha[aslot] = (end - 1) * bs;
            i = end;
        }
        else if (sameAlpha)
        {
            // Alpha run: the alpha part of the previous block for this and the next n blocks.
            uint32_t end = i + 1;
            while (end < blocks && load64(block(end)) == alpha)
                ++end;
            w.code(1);
            w.count(end - i - 1);
            ws->alpha[aslot] = (end - 1) * bs;
            for (uint32_t b = i; b < end; ++b)
            {
                if (w.pos() > n)
                    return 0;
                colour.code(w, b * bs);
            }
            i = end;
        }
        else
        {
            const uint32_t cand = ws->alpha[aslot];
            const uint32_t k = (i * bs - cand) / bs;
            // The comparison rejects hash collisions, and an empty entry when block 0 has other
            // alpha. k has to be at least 2 because the payload stores k - 2; distance 1 belongs
            // to the run codes above.
            if (load64(src + cand) == alpha && k >= 2 && k <= kMaxAlphaDistance)
            {
                w.code(2);
                w.word16(k - 2);
            }
            else
            {
                w.code(3);
                w.bytes(cur, 8);
            }
            ws->alpha[aslot] = i * bs;
            colour.code(w, i * bs);
            ++i;
        }
    }
    w.finish();
    return w.pos() > n ? 0 : w.pos();
}

size_t DXTR_compressDXT1(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity)
{
    DXTR_Workspace* ws = DXTR_createWorkspace();
    const size_t size = DXTR_compressDXT1_Workspace(ws, src, n, dst, capacity);
    DXTR_freeWorkspace(ws);
    return size;
}

size_t DXTR_compressDXT5(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity)
{
    DXTR_Workspace* ws = DXTR_createWorkspace();
    const size_t size = DXTR_compressDXT5_Workspace(ws, src, n, dst, capacity);
    DXTR_freeWorkspace(ws);
    return size;
}

// Returns the stream bytes used, not n, or 0 on failure. An unusable dst or n leaves dst
// untouched; later failures zero all n bytes.
size_t DXTR_uncompressDXT1(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t n)
{
    constexpr size_t bs = 8;
    if (dst == nullptr || n == 0 || n % bs != 0)
        return 0;
    if (src == nullptr || srcLength < bs)
        return fail(dst, n);
    StreamReader r(src, srcLength);
    std::memcpy(dst, r.take(bs), bs);
    const size_t blocks = n / bs;
    size_t b = 1;
    // Checked reads only near the end of the stream.
    for (; b < blocks && r.left() >= StreamReader::kColourWorst; ++b)
        if (!r.colourFast<bs>(dst + b * bs, b))
            return fail(dst, n);
    // Continues with the same reader state at the block where the fast loop stopped. Many blocks
    // may remain, since a copy at distance 1 takes only a 2-bit code.
    for (; b < blocks; ++b)
        if (!decodeColour(r, dst, b, bs, 0))
            return fail(dst, n);
    return r.pos();
}

size_t DXTR_uncompressDXT5(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t n)
{
    constexpr size_t bs = 16;
    if (dst == nullptr || n == 0 || n % bs != 0)
        return 0;
    if (src == nullptr || srcLength < bs)
        return fail(dst, n);
    StreamReader r(src, srcLength);
    std::memcpy(dst, r.take(bs), bs);
    const size_t blocks = n / bs;
    size_t i = 1;
    while (i < blocks)
    {
        uint32_t a = 0;
        if (!r.code(a))
            return fail(dst, n);
        uint8_t* cur = dst + i * bs;
        switch (a)
        {
        case 0: { // whole-block repeat of the previous block, count + 1 times
            size_t c = 0;
            // The limit is the number of blocks after block i: with 10 blocks and i = 3 it is 6,
            // so the run ends at block 9 at the latest.
            if (!r.count(blocks - i - 1, c))
                return fail(dst, n);
            for (size_t b = i; b <= i + c; ++b)
                std::memcpy(dst + b * bs, cur - bs, bs);
            i += c + 1;
            break;
        }
        case 1: { // alpha run: previous alpha part, colour parts coded one by one
            size_t c = 0;
            if (!r.count(blocks - i - 1, c))
                return fail(dst, n);
            // cur stays fixed while b advances, so the whole run takes its alpha from the block
            // before it.
            for (size_t b = i; b <= i + c; ++b)
            {
                std::memcpy(dst + b * bs, cur - bs, 8);
                if (!decodeColourDXT5(r, dst, b))
                    return fail(dst, n);
            }
            i += c + 1;
            break;
        }
        case 2: {
            uint32_t w = 0;
            // The copy may reach block 0 but no farther: at i = 5 a payload of 3 gives distance 5
            // and passes, while 4 gives 6 and fails.
            if (!r.word16(w) || 2 + size_t(w) > i)
                return fail(dst, n);
            std::memcpy(cur, cur - (2 + size_t(w)) * bs, 8);
            if (!decodeColourDXT5(r, dst, i))
                return fail(dst, n);
            ++i;
            break;
        }
        default: {
            const uint8_t* lit = r.take(8);
            if (lit == nullptr)
                return fail(dst, n);
            std::memcpy(cur, lit, 8);
            if (!decodeColourDXT5(r, dst, i))
                return fail(dst, n);
            ++i;
            break;
        }
        }
    }
    return r.pos();
}
