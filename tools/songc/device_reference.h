// The reference of every device a song source can use, written from the
// devices' own declarations: docs/devices.md is this text, and
// `vellamorn-songc --devices` prints it.
#pragma once

#include <string>

namespace vellamorn {

// Markdown: one section per device type, then the channel's settings.
std::string deviceReference();

}  // namespace vellamorn
