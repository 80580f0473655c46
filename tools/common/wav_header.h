// The RIFF/WAVE header every program that writes WAV itself puts before the
// synthesizer's frames (stereo, 44100 Hz): the renderer's own writer and the
// standalone player's --wav. It needs nothing but the standard library, so
// the player links no audio-file library for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellamorn {

// The data length a header gives when the length is not known yet, as sox
// writes it to a pipe: large, and recognised as "read to the end" by sox,
// aplay and libsndfile alike (0xFFFFFFFF makes sox warn of an early end).
inline constexpr std::uint32_t kWavUnknownLength = 0x7FFFF000u;

// The LIST/INFO chunk of a file's tags: a subchunk for each text given
// (INAM the title, IART the artist, ICMT the comment), each ended by a zero
// byte and padded to an even size. Empty when every text is.
std::vector<unsigned char> wavInfoChunk(const std::string& title, const std::string& artist,
                                        const std::string& comment);

// The header for `dataBytes` of frames of `bitsPerSample` integer PCM, or of
// 32-bit floats when `floatSamples`, with `info` (a wavInfoChunk, or
// nothing) between the format and the data: 44 bytes plus the chunk.
std::vector<unsigned char> wavHeader(std::uint32_t dataBytes, int bitsPerSample, bool floatSamples,
                                     const std::vector<unsigned char>& info = {});

}  // namespace vellamorn
