// The one audio format the synthesizer renders: 44100 Hz, blocks of 256
// stereo frames, 16-bit samples on the way out.
#pragma once

namespace vellamorn {

inline constexpr int kSampleRateHz = 44100;
inline constexpr float kSampleRate = 44100.0f;  // Hz, as the engine computes with it
inline constexpr int kBlockFrames = 256;
inline constexpr int kOutputChannels = 2;
inline constexpr int kBlockBytes = kBlockFrames * kOutputChannels * 2;  // 16-bit stereo
// 256 / 44100 rounded to single precision (bit pattern 3BBE37C6).
inline constexpr float kBlockSeconds = 0.0058049886f;

}  // namespace vellamorn
