#pragma once

// Integer helpers for texture, buffer and block sizes, bit tricks and a hex dump that writes
// binary data as the body of an array initialiser.

#include <cstdint>
#include <string>

namespace zk {

// The value itself when it is a power of two, else twice its highest set bit; 0 for 0.
// The int form works on the bit pattern: above 2^30 it gives 2^31 read as an int (negative),
// and a negative value gives 0.
int nextPowerOf2(int x);
uint64_t nextPowerOf2(uint64_t x);

// a rounded up to a multiple of b (truncating remainder, so nd16(-5) is 16). b = 0 returns a.
int nextDivisor(int a, int b);
uint64_t nextDivisor(uint64_t a, uint64_t b);
inline int nd16(int a)
{
    return nextDivisor(a, 16);
}
inline int nd4(int a)
{
    return nextDivisor(a, 4);
}

bool isLittleEndian();
bool is64bit();

uint32_t reverse32(uint32_t x); // bit order reversed: bit 0 becomes bit 31
uint32_t Reverse32(uint32_t x); // byte swap
uint32_t ones32(uint32_t x);    // number of set bits
uint32_t floorLog2(uint32_t x); // 0 for 0 and 1
uint32_t ceilLog2(uint32_t x);  // 0 for 0

// "0x01, 0x02, \n0x03": values formatted as 0x%02X / 0x%04X / 0x%08X, separated by ", ",
// a line feed before every valuesPerLine-th value. byteCount counts bytes, so the 16- and 32-bit
// forms dump byteCount / 2 and byteCount / 4 values. valuesPerLine below 1 keeps one line.
std::string hexDump(const uint8_t* values, int byteCount, int valuesPerLine);
std::string hexDump(const uint16_t* values, int byteCount, int valuesPerLine);
std::string hexDump(const uint32_t* values, int byteCount, int valuesPerLine);

} // namespace zk
