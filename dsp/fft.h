// In-place radix-2 FFTs in double precision, used to turn harmonic spectra
// into wavetables. Both are unscaled: the caller owns the normalisation.
#pragma once

#include <cstdint>

namespace vellamorn {

// Complex FFT of nn interleaved (re, im) values, nn a power of two:
// X_k = sum_j x_j * e^(sign * 2*pi*i*j*k / nn), for sign +1 or -1.
void fftComplex(double* data, std::int32_t nn, std::int32_t sign);

// The same transform stage by stage over the whole array: the plain
// reference that fftComplex reproduces bit for bit (fftComplex runs the
// early stages of large transforms block by block, for the cache).
void fftComplexReference(double* data, std::int32_t nn, std::int32_t sign);

// FFT of n real values (n a power of two, at least 4) through a complex FFT
// of n/2 points.
// Forward (sign +1): F_k = sum_j x_j * e^(+2*pi*i*j*k / n), packed as
// data[0] = F_0, data[1] = F_(n/2) (both real), data[2k], data[2k+1] = Re, Im
// of F_k for 0 < k < n/2.
// Inverse (sign -1): from that packing back to n/2 times the signal, so a
// packed harmonic m holding A + iB becomes A*cos(2*pi*j*m/n) + B*sin(2*pi*j*m/n)
// and a value D in data[1] becomes (D/2) * (-1)^j.
void fftReal(double* data, std::int32_t n, std::int32_t sign);

}  // namespace vellamorn
