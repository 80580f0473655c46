/*
 * Checks how the render tool picks an output format: extensionOf reads a path's ending,
 * formatForPath and formatNamed map it to an OutputFormat, and writableFormats lists what can be
 * written together with each entry's aliases. Cases needing libsndfile compile only when
 * VELLAMORN_HAVE_SNDFILE is set, and without it only wav and raw are on offer.
 */
#include "tools/render/output_format.h"

#include <gtest/gtest.h>

#if VELLAMORN_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace vellamorn {
namespace {

// Only a dot inside the last path component counts, and not a leading one: a.b/c, dir.d/ and
// .hidden have no extension, while x.tar.ogg gives ogg.
TEST(OutputFormat, TheExtensionIsTheLastNamesLowerCaseEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"out.wav", "wav"}, {"dir/Song.FLAC", "flac"},
      {"a.b/c", ""},      {"x.tar.ogg", "ogg"},
      {".hidden", ""},    {"-", ""},
      {"dir.d/", ""},     {"noext", ""},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(extensionOf(path), extension) << path;
}

// The common names, in any case, and what each is written as.
TEST(OutputFormat, CommonNamesMapToTheirFormats) {
  struct Case {
    const char* path;
    const char* name;
    int sndfileFormat;  // 0: our own writer
  };
  // A missing extension, as in noext or -, falls back to wav; wave, pcm, oga and aif are aliases
  // of wav, raw, ogg and aiff.
  const Case cases[] = {
    {"out.wav", "wav", 0},
    {"OUT.WAVE", "wav", 0},
    {"noext", "wav", 0},
    {"-", "wav", 0},
    {"out.raw", "raw", 0},
    {"out.pcm", "raw", 0},
#if VELLAMORN_HAVE_SNDFILE
    {"out.flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"out.ogg", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"out.oga", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"out.opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"out.mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"out.aif", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"out.AIFF", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"out.caf", "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"out.au", "au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"out.w64", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"out.rf64", "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    // From libsndfile's own list, under the extension it gives.
    {"out.voc", "voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
#endif
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<OutputFormat> format = formatForPath(c.path, error);
    ASSERT_TRUE(format) << c.path << ": " << error;
    EXPECT_EQ(format->name, c.name) << c.path;
    EXPECT_EQ(format->sndfileFormat, c.sndfileFormat) << c.path;
    // The wav and raw flags hold exactly for those two names.
    EXPECT_EQ(format->wav, std::string(c.name) == "wav");
    EXPECT_EQ(format->raw, std::string(c.name) == "raw");
    // libopus takes no 44100 Hz input: Opus alone is written at 48 kHz.
    EXPECT_EQ(format->fileRate, std::string(c.name) == "opus" ? 48000 : 44100) << c.path;
  }
}

// Each error stays on one line; an unknown name is answered with the writable list, while without
// libsndfile known names such as flac get a different refusal.
TEST(OutputFormat, AFormatThatCannotBeWrittenIsOneLineSayingWhy) {
  struct Case {
    const char* name;
    const char* says;
  };
  const Case cases[] = {
    {"xyz", "unknown audio format 'xyz' (writable: wav/wave, "},
#if VELLAMORN_HAVE_SNDFILE
    {"sd2", "unknown audio format 'sd2'"},
#else
    {"flac", "this build writes WAV and raw only"},
    {"mp3", "this build writes WAV and raw only"},
    {"opus", "this build writes WAV and raw only"},
#endif
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(formatNamed(c.name, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(OutputFormat, EveryFormatOnOfferOpensByEachOfItsNames) {
  const std::vector<FormatEntry> formats = writableFormats();
#if VELLAMORN_HAVE_SNDFILE
  EXPECT_GE(formats.size(), 11u);
#else
  EXPECT_EQ(formats.size(), 2u);
#endif
  // Each entry must resolve by its own name and by every alias back to that same entry.
  for (const FormatEntry& entry : formats) {
    std::vector<std::string> names = entry.aliases;
    names.push_back(entry.format.name);
    for (const std::string& name : names) {
      std::string error;
      const std::optional<OutputFormat> format = formatNamed(name, error);
      ASSERT_TRUE(format) << name << ": " << error;
      EXPECT_EQ(format->name, entry.format.name);
    }
  }
}

}  // namespace
}  // namespace vellamorn
