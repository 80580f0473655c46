/*
 * Builds WAV headers byte by byte, in little-endian order. wavInfoChunk makes an optional
 * LIST/INFO chunk of tags, and wavHeader places it between the fmt chunk and the data chunk
 * header. The caller passes the chunk's bytes in whole.
 */
#include "tools/common/wav_header.h"

#include <cstring>

#include "core/audio_format.h"

namespace vellamorn {

namespace {

// Little-endian, as RIFF requires: the low byte goes first.
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v));
  put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

constexpr std::size_t kPlainHeaderBytes = 44;

}  // namespace

std::vector<unsigned char> wavInfoChunk(const std::string& title, const std::string& artist,
                                        const std::string& comment) {
  std::vector<unsigned char> chunk;
  if (title.empty() && artist.empty() && comment.empty()) return chunk;
  const auto add = [&](const char* id, const std::string& text) {
    if (text.empty()) return;
    unsigned char head[8];
    std::memcpy(head, id, 4);
    put32(head + 4, static_cast<std::uint32_t>(text.size() + 1));
    chunk.insert(chunk.end(), head, head + 8);
    chunk.insert(chunk.end(), text.begin(), text.end());
    chunk.push_back(0);
    // RIFF chunks start on even bytes; the pad is not counted.
    if (chunk.size() % 2 != 0) chunk.push_back(0);
  };
  // Twelve bytes: "LIST", a size filled in at the end, then "INFO".
  chunk.resize(12);
  std::memcpy(chunk.data(), "LIST", 4);
  std::memcpy(chunk.data() + 8, "INFO", 4);
  add("INAM", title);
  add("IART", artist);
  add("ICMT", comment);
  // The size excludes the 8 bytes of the ID and the size field. Title "Hi" only: 12 + 8 + 3 = 23,
  // padded to 24, so the size is 16, while the INAM size says 3.
  put32(chunk.data() + 4, static_cast<std::uint32_t>(chunk.size() - 8));
  return chunk;
}

std::vector<unsigned char> wavHeader(std::uint32_t dataBytes, int bitsPerSample, bool floatSamples,
                                     const std::vector<unsigned char>& info) {
  std::vector<unsigned char> header(kPlainHeaderBytes + info.size());
  unsigned char* h = header.data();
  // For stereo 16-bit this is 2 * 16 / 8 = 4 bytes per frame.
  const auto frameBytes = static_cast<std::uint16_t>(kOutputChannels * bitsPerSample / 8);
  std::memcpy(h, "RIFF", 4);
  // With no info chunk this is 36 + dataBytes; a chunk adds its full size.
  put32(h + 4, static_cast<std::uint32_t>(header.size() - 8) + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, floatSamples ? 3 : 1);  // IEEE float or PCM
  put16(h + 22, kOutputChannels);
  put32(h + 24, kSampleRateHz);
  put32(h + 28, kSampleRateHz * frameBytes);
  put16(h + 32, frameBytes);
  put16(h + 34, static_cast<std::uint16_t>(bitsPerSample));
  // The info chunk takes the place where plain headers put "data", pushing the data chunk header
  // to the last 8 bytes.
  if (!info.empty()) std::memcpy(h + 36, info.data(), info.size());
  unsigned char* data = h + 36 + info.size();
  std::memcpy(data, "data", 4);
  put32(data + 4, dataBytes);
  return header;
}

}  // namespace vellamorn
