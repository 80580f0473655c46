#include "tools/songc/device_reference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "song/device_catalog.h"

namespace vellamorn {

namespace {

// Shortest text that reads back as the same float: "0.5", "96", "-1e+30".
std::string number(float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  // Plain digits for everything a patch writes; exponents only for the
  // extremes.
  const bool plain = value == 0.0f || (magnitude >= 1e-4 && magnitude < 1e7);
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    float back = 0.0f;
    const bool exact = std::sscanf(text, "%f", &back) == 1 && back == value;
    if (exact && (!plain || std::strchr(text, 'e') == nullptr)) break;
  }
  return text;
}

std::string levels(const DeviceInfo& d) {
  if (d.inVoice && d.inChannel) return "voice, channel";
  return d.inVoice ? "voice" : "channel";
}

void appendParams(std::string& out, const DeviceInfo& d) {
  if (d.params.empty()) {
    out += "No parameters.\n\n";
    return;
  }
  out += "| # | Parameter | Unit | Range | Default | Meaning |\n|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < d.params.size(); ++i) {
    const ParamInfo& p = d.params[i];
    std::string meaning(p.help);
    if (!p.values.empty()) {
      std::string names;
      for (const NamedValue& v : p.values) {
        if (!names.empty()) names += ", ";
        names.append("`").append(v.name).append("` ").append(number(v.value));
      }
      if (meaning.empty()) {
        meaning = names;
      } else {
        meaning.append(" (").append(names).append(")");
      }
    }
    const std::string range =
        p.minimum == p.maximum ? "" : number(p.minimum) + " to " + number(p.maximum);
    out += "| " + std::to_string(i + 1) + " | `" + std::string(p.name) + "` | " + std::string(p.unit) + " | " + range +
           " | " + number(p.defaultValue) + " | " + meaning + " |\n";
  }
  out += "\n";
}

}  // namespace

std::string deviceReference() {
  std::string out =
      "# Devices\n\n"
      "Every device a song source can name, written from the devices' own declarations\n"
      "(`vellamorn-songc --devices` prints this page; a test keeps it current). A\n"
      "parameter's number is its index in a raw address (level x 1000000 + slot x 1000 +\n"
      "parameter x 10); a modulation input's number is what a route's target adds to\n"
      "level x 1000000 + slot x 1000. Ranges are what a patch is expected to use; the\n"
      "default is what the device holds until a patch sets the parameter.\n\n";
  for (const DeviceInfo& d : deviceCatalog()) {
    out += "## `" + std::string(d.name) + "`\n\n";
    out += std::string(d.modulator ? "Modulator" : "Audio") + " type " + std::to_string(d.type) + "; lives in: " +
           levels(d) + "; inputs: " + std::to_string(d.inputs) + "; outputs: " + std::to_string(d.outputs) + ".\n\n";
    appendParams(out, d);
    if (!d.groups.empty()) {
      out += "Modulation inputs: ";
      for (std::size_t g = 0; g < d.groups.size(); ++g) {
        if (g > 0) out += ", ";
        out += std::to_string(g + 1);
        if (d.groups[g].empty()) {
          out += " (unread)";
        } else {
          out.append(" `").append(d.groups[g]).append("`");
        }
      }
      out += ".\n\n";
    }
  }
  out += "## `settings`\n\nThe channel's own settings (level 3, slot 0).\n\n";
  appendParams(out, channelSettings());
  out.pop_back();
  return out;
}

}  // namespace vellamorn
