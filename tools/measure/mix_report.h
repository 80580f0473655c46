// The renderer's --report: the mix measured per order position and over the
// whole song, as tables for a terminal of 80 columns.
#pragma once

#include <string>

#include "tools/songc/channel_labels.h"
#include "tools/measure/loudness_meter.h"
#include "tools/measure/mix_meter.h"
#include "tools/measure/spectrum_meter.h"

namespace vellamorn {

std::string mixReport(const MixMeter& meter, const LoudnessMeter& loudness, const ChannelLabels& labels);

// Each channel's level by band and its tuning against the 440 Hz grid, from
// kChannelCount meters (one per channel, fed its contribution to the mix).
std::string spectrumReport(const SpectrumMeter* channels, const ChannelLabels& labels);

}  // namespace vellamorn
