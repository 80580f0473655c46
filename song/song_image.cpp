/*
 * Turns a SongImage's owned vectors into the SongTables and PatchTables views the engine reads,
 * copies such views back into owned vectors, and compares two images. The views from song() and
 * patch() point into the vectors, so they hold only while the image lives unchanged. copyOf works
 * the other way and takes every length from the view's own counts. sameTables compares each table
 * by its raw bytes and the credits as strings.
 */
#include "song/song_image.h"

#include <cstring>

namespace vellamorn {

namespace {
template <class T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
}  // namespace

SongTables SongImage::song() const {
  return {orders.data(),
          orderPositions,
          eventTimes.data(),
          eventWords.data(),
          patternSizes.data(),
          static_cast<std::int32_t>(patternSizes.size()),
          static_cast<std::int32_t>(eventWords.size()),
          songTempo,
          rowsPerPattern};
}

PatchTables SongImage::patch() const {
  return {patchCounts.data(),
          deviceRecords.data(),
          connectionRecords.data(),
          routeRecords.data(),
          paramValues.data(),
          static_cast<std::int32_t>(deviceRecords.size()),
          static_cast<std::int32_t>(connectionRecords.size() / kConnectionBytes),
          static_cast<std::int32_t>(routeRecords.size()),
          static_cast<std::int32_t>(paramValues.size())};
}

SongImage SongImage::copyOf(const SongTables& song, const PatchTables& patch) {
  SongImage image;
  // Track-major: track t's order list begins at t × orderPositions.
  image.orders.assign(song.orders, song.orders + kTrackCount * song.orderPositions);
  image.orderPositions = song.orderPositions;
  image.eventTimes.assign(song.eventTimes, song.eventTimes + song.eventCount);
  image.eventWords.assign(song.eventWords, song.eventWords + song.eventCount);
  image.patternSizes.assign(song.patternSizes, song.patternSizes + song.patternCount);
  image.songTempo = song.songTempo;
  image.rowsPerPattern = song.rowsPerPattern;
  // The view carries no length for the patch counts, so a fixed kPatchChannelCount × 4 entries are
  // copied. The credits stay empty, since the views hold none.
  image.patchCounts.assign(patch.patchCounts, patch.patchCounts + kPatchChannelCount * 4);
  image.deviceRecords.assign(patch.deviceRecords, patch.deviceRecords + patch.deviceBytes);
  image.connectionRecords.assign(patch.connectionRecords,
                                 patch.connectionRecords + patch.connectionCount * kConnectionBytes);
  image.routeRecords.assign(patch.routeRecords, patch.routeRecords + patch.routeCount);
  image.paramValues.assign(patch.paramValues, patch.paramValues + patch.paramCount);
  return image;
}

bool sameTables(const SongImage& a, const SongImage& b) {
  return sameBytes(a.orders, b.orders) && a.orderPositions == b.orderPositions &&
         sameBytes(a.eventTimes, b.eventTimes) && sameBytes(a.eventWords, b.eventWords) &&
         sameBytes(a.patternSizes, b.patternSizes) &&
         std::memcmp(&a.songTempo, &b.songTempo, sizeof(float)) == 0 && a.rowsPerPattern == b.rowsPerPattern &&
         sameBytes(a.patchCounts, b.patchCounts) && sameBytes(a.deviceRecords, b.deviceRecords) &&
         sameBytes(a.connectionRecords, b.connectionRecords) && sameBytes(a.routeRecords, b.routeRecords) &&
         sameBytes(a.paramValues, b.paramValues) && a.credits.title == b.credits.title &&
         a.credits.author == b.credits.author && a.credits.lines == b.credits.lines;
}

}  // namespace vellamorn
