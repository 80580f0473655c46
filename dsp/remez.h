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

// One exchange step's choice of the next extremals from the weighted error
// on the dense grid. Candidates are the local extrema of the error in grid
// order (the first and last point against their one neighbour), at most 2r of
// them. While more than r + 1 remain, one is dropped: the smallest |error| up
// to the first pair of candidates with the same sign; if all alternate and
// just one is surplus, the end candidate with the smaller |error| (the first
// on a tie). The first r + 1 survivors go to ext. `scratch` holds 2r entries.
// Returns false, leaving ext alone, if fewer than r + 1 candidates exist.
bool chooseExtremals(const double* error, std::int32_t gridSize, std::int32_t r, std::int32_t* ext,
                     std::int32_t* scratch);

}  // namespace vellamorn
