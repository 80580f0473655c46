// The song a standalone player carries: the compiled song appended to the
// end of a prebuilt player program, which reads it back from its own file at
// start, checks it and plays it. A player whose file ends without a payload
// is the bare player and plays its own song.
//
// Layout, all numbers little-endian; u32 and i32 are 4 bytes, u64 8, f32 the
// 4 bytes of an IEEE single; an array is a u32 count, then its elements:
//
//   body
//     orders            u32 count, then count u8     (kTrackCount x positions)
//     orderPositions    i32
//     eventTimes        u32 count, then count u8
//     eventWords        u32 count, then count u32
//     patternSizes      u32 count, then count i32
//     songTempo         f32
//     rowsPerPattern    i32
//     patchCounts       u32 count, then count u8
//     deviceRecords     u32 count, then count u8
//     connectionRecords u32 count, then count u8
//     routeRecords      u32 count, then count x (i32 target, f32 amount)
//     paramValues       u32 count, then count f32
//     credits           title and author, each a u32 byte count and its
//                       UTF-8 bytes; then a u32 count of lines, each a u32
//                       byte count and its bytes
//   trailer (the file's last kSongPayloadTrailerBytes bytes)
//     magic             8 bytes "VLMNSONG"
//     version           u32, kSongPayloadVersion
//     body length       u64, the bytes of the body just before the trailer
//     body checksum     u32, CRC-32 (the zip polynomial) of the body
//
// The body is read only after the trailer has been checked, only as many
// bytes as it says (at most kMaxSongPayloadBytes, and never more than the
// file holds before the trailer), and every count is checked against what is
// left of the body before anything is allocated for it. A body that passes
// its checksum is still checked table by table against what the song
// compiler could have written (checkSongTables) before the engine sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/device_info.h"
#include "song/song_image.h"

namespace vellamorn {

inline constexpr std::uint32_t kSongPayloadVersion = 1;
inline constexpr std::size_t kSongPayloadTrailerBytes = 24;
// Far above what a source of the compiler's largest size compiles to (a few
// bytes of tables per source line): a length beyond it is damage.
inline constexpr std::uint64_t kMaxSongPayloadBytes = std::uint64_t{64} << 20;

// CRC-32 as zip and PNG compute it (reflected, polynomial 0xEDB88320, all
// ones in and out): "123456789" gives 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Body and trailer, to be appended to a player program.
std::vector<std::uint8_t> encodeSongPayload(const SongImage& image);

enum class PayloadStatus {
  Song,     // a payload that passed every check: `image` holds it
  None,     // no payload at all: the bare player
  Damaged,  // a payload that cannot be played: `problem` says why
};

struct AttachedSong {
  PayloadStatus status = PayloadStatus::None;
  SongImage image;
  std::string problem;  // one line without a newline, when Damaged
};

// Reads the payload at the end of the bytes of a whole file.
AttachedSong readSongPayload(std::span<const std::uint8_t> file, const DeviceRegistry& registry);
// The same from the file at `programPath` (the player's own program): the
// trailer first, then exactly the body it announces.
AttachedSong readAttachedSong(const std::string& programPath, const DeviceRegistry& registry);
// A body alone, as the trailer would announce it: decoded, then checked.
AttachedSong readSongBody(std::span<const std::uint8_t> body, const DeviceRegistry& registry);

// "" when the tables are what the song compiler could have written for the
// devices of `registry`, so that the engine may play them; otherwise one
// line saying the first thing that is wrong.
std::string checkSongTables(const SongImage& image, const DeviceRegistry& registry);

}  // namespace vellamorn
