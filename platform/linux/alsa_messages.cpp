#include "platform/linux/alsa_messages.h"

#include <alsa/asoundlib.h>

namespace platform {
namespace {

void quietAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// The program links the same libasound.so.2 that SDL opens at run time, so
// the handler set here is the one SDL's calls reach.
void silenceAlsaMessages() { snd_lib_error_set_handler(&quietAlsaHandler); }

}  // namespace platform
