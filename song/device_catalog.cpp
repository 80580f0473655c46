/*
 * Holds every built-in device description in one constant array, in the type order the header
 * documents, and answers lookups by name or by audio/modulator type through a registry built over
 * that array. The channel's own settings are kept apart as a separate description with type 255,
 * whose four parameters become the settings' parameter indices 1-4; their count is checked at
 * compile time against the channel's setting count.
 */
#include "song/device_catalog.h"

#include <array>

#include "devices/amp_envelope.h"
#include "devices/chorus.h"
#include "devices/crossfader.h"
#include "devices/filter.h"
#include "devices/mixer.h"
#include "devices/oscillator.h"
#include "devices/panner.h"
#include "devices/reverb.h"
#include "devices/ring_modulator.h"
#include "devices/shelving_eq.h"
#include "devices/spectral_oscillator.h"
#include "devices/stereo_delay.h"
#include "devices/stereo_splitter.h"
#include "devices/stereo_width.h"
#include "devices/voice_bus.h"
#include "devices/waveshaper.h"
#include "engine/channel.h"
#include "modulators/envelope_modulator.h"
#include "modulators/lfo.h"
#include "modulators/sample_and_hold.h"

namespace vellamorn {

namespace {

// Audio types in order, then modulators: one line per device type.
constexpr std::array kCatalog = {
    kOscillatorDevice,
    kFilterDevice,
    kAmpEnvelopeDevice,
    kMixerDevice,
    kVoiceBusDevice,
    kGainDevice,
    kPannerDevice,
    kStereoSplitterDevice,
    kStereoWidthDevice,
    kCrossfaderDevice,
    kStereoDelayDevice,
    kChorusDevice,
    kReverbDevice,
    kShelvingEqDevice,
    kRingModulatorDevice,
    kWaveshaperDevice,
    kSpectralOscillatorDevice,
    kLfoDevice,
    kEnvelopeModulatorDevice,
    kSampleAndHoldDevice,
};

// Because the registry is constexpr and built over kCatalog, a line added to the array is all it
// takes for the name and type lookups to find the new device.
constexpr DeviceRegistry kRegistry{kCatalog};

constexpr NamedValue kVoiceModes[] = {{"poly", 0}, {"mono", 1}};
// The order is the index order: entry p here is settings parameter p + 1, so voiceMode is 1 and
// the spare value is 4.
constexpr ParamInfo kSettingsParams[] = {
    {.name = "voiceMode", .values = kVoiceModes, .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "0 poly, 1 mono (one voice that glides between held notes)"},
    {.name = "glideTime", .unit = "s", .minimum = 0, .maximum = 2, .defaultValue = 0,
     .help = "mono: how long a glide to a new note takes; 0 or less arrives at once"},
    {.name = "glideCurve", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "mono: part of the interval covered at half the glide time; 0.5 is a straight line, smaller "
             "starts slowly; 0 or less holds the old pitch until the glide time is up, 1 or more arrives at once"},
    {.name = "spare", .help = "spare; accepted, stored nowhere"}};
// kSettings carries kSettingsType (255), the type that device records use for no device. It is
// kept out of kCatalog, so the registry built from that array does not hold it.
constexpr DeviceInfo kSettings{"settings", false, kSettingsType, false, false, 0, 0, kSettingsParams, {}};
// The build breaks if a setting is added or removed on only one side.
static_assert(std::size(kSettingsParams) == Channel::kSettingCount);

}  // namespace

// This returns the constant array itself as a span, in catalog order.
std::span<const DeviceInfo> deviceCatalog() { return kCatalog; }

const DeviceRegistry& builtinDevices() { return kRegistry; }

const DeviceInfo* findDevice(std::string_view name) { return kRegistry.findName(name); }

const DeviceInfo* findDeviceType(bool modulator, std::int32_t type) { return kRegistry.findType(modulator, type); }

const DeviceInfo& channelSettings() { return kSettings; }

}  // namespace vellamorn
