/*
 * Builds the Markdown device reference from deviceCatalog. It opens with a paragraph of rules,
 * then gives one section per device: a summary line, its about text, a parameter table, the
 * defaults that leave it inert, and its modulation inputs. After those come the tempo-division
 * table and the channel settings' table. Every float goes through number, which prints the
 * shortest text that reads back as the same float.
 */
#include "tools/songc/device_reference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dsp/tempo_divisions.h"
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
  // The loop tries 1 to 9 significant digits, and nine always read back as the same float. A plain
  // value also needs a form without an exponent: 100 at one digit prints "1e+02", which reads back
  // exactly, so the loop goes on to "100" at three digits.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    float back = 0.0f;
    const bool exact = std::sscanf(text, "%f", &back) == 1 && back == value;
    if (exact && (!plain || std::strchr(text, 'e') == nullptr)) break;
  }
  return text;
}

std::string levels(const DeviceInfo& d) {
  // A device flagged for neither level is reported as "channel".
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
    // Named values are added to the help in parentheses, or replace an empty help entirely: help
    // "Shape" with values 0 and 1 becomes "Shape (`sine` 0, `square` 1)".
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
    // A parameter without a range is a spare: it keeps its place in the
    // numbering and does nothing.
    const bool unused = p.minimum == p.maximum;
    const std::string range = unused ? "unused" : number(p.minimum) + " to " + number(p.maximum);
    const std::string fallback = p.unsetUntilGiven ? "unset" : number(p.defaultValue);
    if (unused) meaning = "*unused*: " + meaning;
    // Numbering starts at 1, matching the parameter index of a raw address.
    out += "| " + std::to_string(i + 1) + " | `" + std::string(p.name) + "` | " + std::string(p.unit) + " | " + range +
           " | " + fallback + " | " + meaning + " |\n";
  }
  out += "\n";
}

// What the device does when the source leaves it at its defaults, where
// that is silence or nothing at all; the compiler warns of each.
void appendInertDefaults(std::string& out, const DeviceInfo& d) {
  // A device with no inert defaults gets neither a heading nor a list.
  if (d.inertDefaults.empty()) return;
  out += "Left at its defaults (the compiler warns of each on the device's line):\n\n";
  for (const InertDefault& inert : d.inertDefaults) {
    out += std::string(inert.channelOnly ? "- at channel level, the " : "- the ") + std::string(d.name) + " " +
           std::string(inert.effect) + ".\n";
  }
  out += "\n";
}

// The tempo-locked values of the delay's syncIndex and the modulators'
// division, from the table the devices read.
void appendTempoDivisions(std::string& out) {
  out +=
      "## Tempo divisions\n\n"
      "The delay's `syncIndex` and the `lfo`'s and `samplehold`'s `division` lock to the song's\n"
      "tempo: a beat is four rows, `tempo` beats to the minute (docs/song-format.md). 0 takes the\n"
      "free value (`delayTime` in seconds, `rateHz`); past 17 the delay takes 17 and the\n"
      "modulators their free `rateHz`. Each entry is a number of cycles per four beats; a\n"
      "delay is one cycle long.\n\n"
      "| Value | Cycles per four beats | One cycle (delay), beats | One cycle, rows |\n|---|---|---|---|\n";
  // Six digits: the thirds come out as 3 beats, not 2.9999998.
  const auto rounded = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  // Index 0 selects the free value, so the table starts at 1.
  for (std::int32_t i = 1; i < kTempoDivisionCount; ++i) {
    const double cycles = tempoDivisions[i];
    // A beat is four rows, so one cycle lasts 4 / cycles beats and 16 / cycles rows. For example,
    // 3 cycles gives 1.33333 beats and 5.33333 rows, with %g keeping six significant digits.
    out += "| " + std::to_string(i) + " | " + rounded(cycles) + " | " + rounded(4.0 / cycles) + " | " +
           rounded(16.0 / cycles) + " |\n";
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
      "default is what the device holds until a patch sets the parameter (*unset*: no value\n"
      "at all, as the meaning says). A device receives parameters 1 up to the highest one the\n"
      "source gives, those it skips as 0. Parameters marked *unused* keep their number and do\n"
      "nothing.\n\n";
  for (const DeviceInfo& d : deviceCatalog()) {
    out += "## `" + std::string(d.name) + "`\n\n";
    out += std::string(d.modulator ? "Modulator" : "Audio") + " type " + std::to_string(d.type) + "; lives in: " +
           levels(d) + "; inputs: " + std::to_string(d.inputs) + "; outputs: " + std::to_string(d.outputs) + ".\n\n";
    if (!d.about.empty()) out += std::string(d.about) + "\n\n";
    appendParams(out, d);
    appendInertDefaults(out, d);
    if (!d.groups.empty()) {
      out += "Modulation inputs: ";
      // Inputs are numbered from 1, and an input with an empty name is marked unread.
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
  appendTempoDivisions(out);
  out += "## `settings`\n\nThe channel's own settings (level 3, slot 0).\n\n";
  appendParams(out, channelSettings());
  // appendParams always ends with a blank line; dropping one newline leaves the page ending with a
  // single one.
  out.pop_back();
  return out;
}

}  // namespace vellamorn
