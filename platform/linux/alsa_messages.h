// ALSA's library, which SDL loads for its ALSA driver, writes its own
// diagnostics to standard error ("ALSA lib confmisc.c:855:(parse_card)
// cannot find card '0'", eight such lines on a machine without a sound
// card) while SDL looks for a device. SDL turns the failure into one reason
// of its own, which the programs print; ALSA's lines only bury it, or land
// in the middle of the live player's view.
#pragma once

namespace platform {

// Gives ALSA's library an error handler that prints nothing. Call before SDL
// starts its audio; calling again does no harm.
void silenceAlsaMessages();

}  // namespace platform
