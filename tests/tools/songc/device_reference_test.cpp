// docs/devices.md is written from the devices' declarations; it must say
// what the code declares, so a device whose parameters change fails here
// until the page is written again (`vellamorn-songc --devices`).
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "song/device_catalog.h"
#include "tools/songc/device_reference.h"

namespace vellamorn {
namespace {

TEST(DeviceReference, TheDocumentationPageIsWhatTheDeclarationsSay) {
  std::ifstream file(std::string(VELLAMORN_SOURCE_DIR) + "/docs/devices.md");
  ASSERT_TRUE(file) << "docs/devices.md is missing";
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), deviceReference())
      << "docs/devices.md is out of date: write it again with `vellamorn-songc --devices > docs/devices.md`";
}

TEST(DeviceReference, NamesEveryDeviceAndEveryParameter) {
  const std::string page = deviceReference();
  for (const DeviceInfo& d : deviceCatalog()) {
    SCOPED_TRACE(d.name);
    EXPECT_NE(page.find(std::string("## `").append(d.name).append("`")), std::string::npos);
    for (const ParamInfo& p : d.params) {
      EXPECT_NE(page.find(std::string("`").append(p.name).append("`")), std::string::npos);
    }
  }
}

// A device's ways of being silent by default name its own parameters, each
// starting at 0 or at no value at all: a misspelt name would never count as
// set and warn of every such device, and a nonzero default would make the 0
// a record carries for a skipped parameter a change the check misses.
TEST(DeviceReference, TheSilentDefaultsNameParametersThatStartAtNothing) {
  for (const DeviceInfo& d : deviceCatalog()) {
    SCOPED_TRACE(d.name);
    for (const InertDefault& inert : d.inertDefaults) {
      EXPECT_FALSE(inert.params.empty());
      for (const std::string_view name : inert.params) {
        SCOPED_TRACE(name);
        const std::int32_t index = d.paramIndex(name);
        ASSERT_NE(index, 0);
        const ParamInfo& p = d.params[index - 1];
        EXPECT_TRUE(p.unsetUntilGiven || p.defaultValue == 0.0f);
      }
    }
  }
}

TEST(DeviceReference, SaysWhatTheDefaultsDoAndEveryTempoDivision) {
  const std::string page = deviceReference();
  for (const DeviceInfo& d : deviceCatalog()) {
    for (const InertDefault& inert : d.inertDefaults) {
      EXPECT_NE(page.find("the " + std::string(d.name) + " " + std::string(inert.effect) + "."), std::string::npos)
          << d.name;
    }
  }
  for (const char* row : {"| 1 | 64 | 0.0625 | 0.25 |", "| 5 | 4 | 1 | 4 |", "| 12 | 1.33333 | 3 | 12 |",
                          "| 17 | 0.03125 | 128 | 512 |"}) {
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
  EXPECT_NE(page.find("| `spare1` |  | unused | 0 | *unused*"), std::string::npos);
  EXPECT_NE(page.find("| `lawIndex` |  | 0 to 4 | unset |"), std::string::npos);
}

}  // namespace
}  // namespace vellamorn
