// The instruments as the patch decoder reads them: per channel and category
// a run of device records, followed through three shared streams of input
// connections, modulation routes and initial parameter values.
#pragma once

#include <cstdint>

namespace vellamorn {

inline constexpr int kPatchChannelCount = 14;

// Byte offsets within a device record; category-2 records carry a fifth byte.
inline constexpr int kRecordSlot = 0;
inline constexpr int kRecordType = 1;        // 255 = no device (the channel's settings)
inline constexpr int kRecordParamCount = 2;
inline constexpr int kRecordConnectionCount = 3;
inline constexpr int kRecordRouteCount = 4;  // category 2 only
inline constexpr int kRecordBytes = 4;
inline constexpr int kModulatorRecordBytes = 5;

// Byte offsets within a 4-byte connection record.
inline constexpr int kConnectionInput = 0;        // input index of the owning device
inline constexpr int kConnectionCategory = 1;     // the owner's category again; never read
inline constexpr int kConnectionSourceSlot = 2;
inline constexpr int kConnectionSourceOutput = 3;
inline constexpr int kConnectionBytes = 4;

// A modulation route of the owning modulator.
struct RouteRecord {
  std::int32_t target;  // ParamAddress in modulation-input form
  float amount;
};
static_assert(sizeof(RouteRecord) == 8);

// A view of one set of patch tables; the arrays belong to whoever made them.
struct PatchTables {
  // Element c * 4 + j: number of device records of channel c in category j.
  const std::uint8_t* patchCounts;
  const std::uint8_t* deviceRecords;      // channel 0 categories 0-3, then channel 1, ...
  const std::uint8_t* connectionRecords;  // in the order of the records that own them
  const RouteRecord* routeRecords;        // in the order of the modulators that own them
  const float* paramValues;               // in record order, each record's in index order
  std::int32_t deviceBytes;
  std::int32_t connectionCount;
  std::int32_t routeCount;
  std::int32_t paramCount;
};

// The channels a song source builds an instrument on (any record, even
// settings alone), bit c for channel c: the song's channels. The others
// never sound, and nothing names them.
inline std::uint32_t instrumentChannels(const PatchTables& patch) {
  std::uint32_t channels = 0;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    for (int category = 0; category < 4; ++category) {
      if (patch.patchCounts[c * 4 + category] != 0) channels |= std::uint32_t{1} << c;
    }
  }
  return channels;
}

// The instruments compiled into the program from song/vellamorn.song.
const PatchTables& compiledPatch();

}  // namespace vellamorn
