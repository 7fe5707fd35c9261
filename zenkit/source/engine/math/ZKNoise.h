#pragma once

namespace ZKMath {

// Deterministic simplex noise in single precision, and octave sums of it.
float noise1(float x);
float noise2(float x, float y);
float noise3(float x, float y, float z);
float noise1o(float x, int octaves, float divisor, float frequency);
float noise2o(float x, float y, int octaves, float divisor, float frequency);
float noise3o(float x, float y, float z, int octaves, float divisor, float frequency);

} // namespace ZKMath
