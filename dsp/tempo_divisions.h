// Tempo divisions: cycles per four beats (a whole note), by the division
// number that tempo-locked devices take as a parameter. Entry 0 means "not
// locked": the device uses its free time or rate instead.
#pragma once

namespace vellamorn {

inline constexpr int kTempoDivisionCount = 18;

inline constexpr float tempoDivisions[kTempoDivisionCount] = {
    0.0f,                // free
    64.0f, 32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f,
    3.0f, 1.5f,          // triplet feel of 1 and 1/2
    4.0f / 3.0f,         // 1.3333334
    6.0f,
    8.0f / 3.0f,         // 2.6666667
    0.125f, 0.0625f, 0.03125f,
};

}  // namespace vellamorn
