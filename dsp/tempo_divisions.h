// Tempo-locked rates of the modulators and the stereo delay, in cycles per
// four beats; entry 0 stands for a free rate in Hz.
#pragma once

#include <cstdint>

namespace vellamorn {

inline constexpr std::int32_t kTempoDivisionCount = 18;

inline constexpr float tempoDivisions[kTempoDivisionCount] = {
    0.0f,  64.0f, 32.0f, 16.0f,        8.0f, 4.0f,        2.0f,    1.0f,     0.5f,
    0.25f, 3.0f,  1.5f,  4.0f / 3.0f,  6.0f, 8.0f / 3.0f, 0.125f,  0.0625f,  0.03125f,
};

}  // namespace vellamorn
