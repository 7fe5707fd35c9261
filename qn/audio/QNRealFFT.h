#pragma once

#include <cstdint>
#include <memory>

namespace qn {

// The discrete Fourier transform of a block of N real samples, N a power of two, packed into N
// values: out[k] = Re X[k] for k = 0 ... N/2 and out[N/2 + k] = -Im X[k] for k = 1 ... N/2 - 1,
// with X[k] = sum of in[n] e^(-2 pi i k n / N), unscaled. Tables and the work buffer are made once;
// a transform allocates nothing and works in single precision.
//
// Any other length (or one below 1) makes an empty transform, with an ERROR line: forward then
// reports false and leaves the output alone. One object transforms on one thread at a time.
class RealFFT
{
public:
    explicit RealFFT(long length);
    ~RealFFT();

    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    bool isValid() const { return length > 0; }
    long getLength() const { return long(length); }

    // in and out: N values each, two distinct arrays.
    bool forward(float* out, const float* in);
    // Multiplies the N values by 2/N (nothing for N = 1, or for an empty transform).
    void scale(float* values) const;

private:
    void transformPasses(float* out, const float* in);

    std::unique_ptr<int64_t[]> bitReversal;
    // For every level L from 3 to b - 1, cos(pi j / 2^L) for j < 2^(L-1), from index 2^(L-1) - 4.
    std::unique_ptr<float[]> cosines;
    const float halfRootOfTwo = 0.70710677f;
    int64_t length = 0;
    int32_t bitCount = 0;
    std::unique_ptr<float[]> work;
};

} // namespace qn
