/*
 * Walks the same device records twice. The first pass pushes only the creations. The second pass
 * replays the records with three cursors into the connection, parameter-value and route streams,
 * and each cursor moves on only by the counts each record gives. The cursors never reset between
 * channels or categories, so the streams must be laid out in exact record order. A wrong count in
 * one record shifts the data read for every record after it.
 */
#include "song/patch_decoder.h"

#include "engine/channel.h"
#include "engine/command.h"
#include "engine/param_address.h"

namespace vellamorn {

namespace {
constexpr std::int32_t kModulatorCategory = 2;
constexpr std::uint8_t kNoDevice = 255;

// Modulator records carry a fifth byte (the route count), so stepping by the wrong size would
// misread every record that follows.
int recordBytes(std::int32_t category) {
  return category == kModulatorCategory ? kModulatorRecordBytes : kRecordBytes;
}
}  // namespace

void decodePatch(const PatchTables& patch, Channel* const* channels) {
  // Pass 1: creations only.
  const std::uint8_t* record = patch.deviceRecords;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    for (std::int32_t j = 0; j < 4; ++j) {
      for (int n = 0; n < patch.patchCounts[c * 4 + j]; ++n, record += recordBytes(j)) {
        // Settings records (type 255) create nothing here, but the second pass still reads their
        // connections and parameter values.
        if (record[kRecordType] == kNoDevice) continue;
        DeviceCommand create = {};
        create.scope = j;
        create.op = DeviceCommand::OpCreate;
        create.type = record[kRecordType];
        create.slot = record[kRecordSlot];
        channels[c]->pushDevice(create);
      }
    }
  }

  // Pass 2: the connection, value and route cursors run on across channels
  // and categories.
  record = patch.deviceRecords;
  const std::uint8_t* connection = patch.connectionRecords;
  const float* value = patch.paramValues;
  const RouteRecord* route = patch.routeRecords;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    Channel& channel = *channels[c];
    for (std::int32_t j = 0; j < 4; ++j) {
      for (int n = 0; n < patch.patchCounts[c * 4 + j]; ++n, record += recordBytes(j)) {
        const std::int32_t slot = record[kRecordSlot];
        for (int k = 0; k < record[kRecordConnectionCount]; ++k, connection += kConnectionBytes) {
          DeviceCommand connect = {};
          connect.scope = j;
          connect.op = DeviceCommand::OpConnect;
          connect.slot = connection[kConnectionSourceSlot];
          connect.sourceOutput = connection[kConnectionSourceOutput];
          connect.targetSlot = slot;
          connect.targetInput = connection[kConnectionInput];
          channel.pushDevice(connect);
        }
        // Parameter indices start at 1; index 0 of a modulator serves below as the source address
        // of its routes.
        for (std::int32_t p = 1; p <= record[kRecordParamCount]; ++p) {
          channel.pushSetParam(ParamAddress::parameter(j, slot, p), *value++);
        }
        // Only modulator records have a route-count byte; for other categories that offset would
        // be the next record's first byte.
        if (j != kModulatorCategory) continue;
        for (int k = 0; k < record[kRecordRouteCount]; ++k, ++route) {
          RouteCommand add = {};
          add.op = RouteCommand::Add;
          add.target = route->target;
          add.source = ParamAddress::parameter(kModulatorCategory, slot, 0);
          add.amount = route->amount;
          channel.pushRoute(add);
        }
      }
    }
  }
}

}  // namespace vellamorn
