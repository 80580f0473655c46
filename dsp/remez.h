// Equiripple linear-phase FIR design by the Parks-McClellan method: Remez
// exchange on a dense frequency grid with barycentric Lagrange interpolation,
// finished by frequency sampling of the optimal response. Used at start-up to
// design the lowpass prototype of the shared interpolation table.
#pragma once

#include <cstdint>

namespace vellamorn {

// Fills h[0 .. numTaps-1] with a filter of even symmetry,
// h[n] = h[numTaps - 1 - n].
// bands: lower and upper edge of each band in cycles per sample (0 .. 0.5),
// ascending; desired, weight: each band's target amplitude and error weight.
// Returns the number of exchange iterations run (at most 40; a design that
// has not converged by then keeps its last extremal set).
std::int32_t remezDesign(double* h, std::int32_t numTaps, std::int32_t numBands,
                         const double* bands, const double* desired, const double* weight);

}  // namespace vellamorn
