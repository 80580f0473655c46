#include "dsp/fft.h"

#include <cmath>
#include <utility>

namespace vellamorn {

namespace {

// Bit-reversal permutation of nn complex values.
void bitReverse(double* data, std::int32_t nn) {
  const std::int32_t n = nn * 2;
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < n; i += 2) {
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    std::int32_t m = nn;
    while (m >= 2 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
}

// The twiddle of a stage: w <- w + w * (wpr + i*wpi), starting from 1, with
// wpr = -2 sin^2(theta/2), wpi = sin(theta): two sine calls per stage, none
// per butterfly.
struct Twiddle {
  double wr = 1.0;
  double wi = 0.0;
  double wpr;
  double wpi;

  Twiddle(std::int32_t sign, std::int32_t mmax) {
    const double theta = sign * (6.28318530717959 / mmax);
    const double half = std::sin(0.5 * theta);
    wpr = -2.0 * half * half;
    wpi = std::sin(theta);
  }

  void advance() {
    const double wtemp = wr;
    wr = wtemp * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
};

// The butterflies of one stage (span mmax doubles) at twiddle (wr, wi), for
// the pairs starting at i = from, from + istep, ... below `to`.
inline void butterflies(double* data, std::int32_t from, std::int32_t to, std::int32_t mmax,
                        double wr, double wi) {
  const std::int32_t istep = mmax << 1;
  for (std::int32_t i = from; i < to; i += istep) {
    const std::int32_t k = i + mmax;
    const double tempr = wr * data[k] - wi * data[k + 1];
    const double tempi = wr * data[k + 1] + wi * data[k];
    data[k] = data[i] - tempr;
    data[k + 1] = data[i + 1] - tempi;
    data[i] += tempr;
    data[i + 1] += tempi;
  }
}

// Stages run over the whole array, twiddle by twiddle, from span mmax on.
void stagesFrom(double* data, std::int32_t n, std::int32_t mmax, std::int32_t sign) {
  for (; n > mmax; mmax <<= 1) {
    Twiddle w(sign, mmax);
    for (std::int32_t m = 0; m < mmax; m += 2) {
      butterflies(data, m, n, mmax, w.wr, w.wi);
      w.advance();
    }
  }
}

// Stages whose butterflies stay within kBlock doubles (32 KB) run block by
// block, all of them on one block before the next, so a large transform
// sweeps memory once for them instead of once per stage. Each butterfly
// still sees the same inputs and the same twiddle (taken from a table filled
// by the same recurrence), so the result has the same bits.
constexpr std::int32_t kBlock = 4096;

}  // namespace

void fftComplex(double* data, std::int32_t nn, std::int32_t sign) {
  const std::int32_t n = nn * 2;
  bitReverse(data, nn);
  if (n <= kBlock) {
    stagesFrom(data, n, 2, sign);
    return;
  }
  // Twiddles of the spans 2 .. kBlock/2: span mmax uses mmax/2 entries from
  // offset mmax/2 - 1, kBlock/2 - 1 entries in all.
  double twr[kBlock / 2];
  double twi[kBlock / 2];
  for (std::int32_t mmax = 2; mmax < kBlock; mmax <<= 1) {
    Twiddle w(sign, mmax);
    for (std::int32_t m = 0; m < mmax; m += 2) {
      twr[mmax / 2 - 1 + m / 2] = w.wr;
      twi[mmax / 2 - 1 + m / 2] = w.wi;
      w.advance();
    }
  }
  for (std::int32_t block = 0; block < n; block += kBlock) {
    for (std::int32_t mmax = 2; mmax < kBlock; mmax <<= 1) {
      for (std::int32_t m = 0; m < mmax; m += 2) {
        butterflies(data, block + m, block + kBlock, mmax, twr[mmax / 2 - 1 + m / 2],
                    twi[mmax / 2 - 1 + m / 2]);
      }
    }
  }
  stagesFrom(data, n, kBlock, sign);
}

void fftComplexReference(double* data, std::int32_t nn, std::int32_t sign) {
  bitReverse(data, nn);
  stagesFrom(data, nn * 2, 2, sign);
}

void fftReal(double* data, std::int32_t n, std::int32_t sign) {
  // The even and odd samples form one complex signal of n/2 points; the split
  // step below separates their transforms and combines them into the real
  // transform, pairing bin k with bin n/2 - k.
  constexpr double kPi = 3.141592653589793;
  const std::int32_t half = n >> 1;
  double theta = kPi / static_cast<double>(half);
  const double c1 = 0.5;
  double c2;
  if (sign == 1) {
    c2 = -0.5;
    fftComplex(data, half, 1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  const double wtempStart = std::sin(0.5 * theta);
  const double wpr = -2.0 * wtempStart * wtempStart;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (std::int32_t k = 1; k < (n >> 2); ++k) {
    const std::int32_t i1 = 2 * k;
    const std::int32_t i2 = i1 + 1;
    const std::int32_t i3 = n - 2 * k;
    const std::int32_t i4 = i3 + 1;
    const double h1r = c1 * (data[i1] + data[i3]);
    const double h1i = c1 * (data[i2] - data[i4]);
    const double h2r = -c2 * (data[i2] + data[i4]);
    const double h2i = c2 * (data[i1] - data[i3]);
    data[i1] = h1r + wr * h2r - wi * h2i;
    data[i2] = h1i + wr * h2i + wi * h2r;
    data[i3] = h1r - wr * h2r + wi * h2i;
    data[i4] = -h1i + wr * h2i + wi * h2r;
    const double wtemp = wr;
    wr = wtemp * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
  if (sign == 1) {
    const double h1r = data[0];
    data[0] = h1r + data[1];
    data[1] = h1r - data[1];
  } else {
    const double h1r = data[0];
    data[0] = c1 * (h1r + data[1]);
    data[1] = c1 * (h1r - data[1]);
    fftComplex(data, half, -1);
  }
}

}  // namespace vellamorn
