// The renderer's --report: the mix measured per order position and over the
// whole song, as tables for a terminal of 80 columns.
#pragma once

#include <cstdint>
#include <string>

#include "tools/songc/channel_labels.h"
#include "tools/measure/loudness_meter.h"
#include "tools/measure/mix_meter.h"
#include "tools/measure/spectrum_meter.h"

namespace vellamorn {

// `channels` is the set of channels the song has (bit c for channel c): the
// others take no column and no row, as there is nothing to say of them.
std::string mixReport(const MixMeter& meter, const LoudnessMeter& loudness, const ChannelLabels& labels,
                      std::uint32_t channels);

// Each channel's level by band and its tuning against the 440 Hz grid, from
// kChannelCount meters (one per channel, fed its contribution to the mix),
// for the channels in `channels`.
std::string spectrumReport(const SpectrumMeter* meters, const ChannelLabels& labels, std::uint32_t channels);

}  // namespace vellamorn
