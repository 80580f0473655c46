// Turns the patch tables into the commands that build every channel's
// instrument: first every creation of every channel, then every connection,
// parameter value and modulation route, so that each channel's queue holds
// all of its devices before any of its wiring.
#pragma once

#include "song/patch_tables.h"

namespace vellamorn {

class Channel;

// Only pushes; the channels build their graphs when they next execute their
// queues. `channels` holds kPatchChannelCount channels.
void decodePatch(const PatchTables& patch, Channel* const* channels);

}  // namespace vellamorn
