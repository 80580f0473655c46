// docs/devices.md is written from the devices' declarations; it must say
// what the code declares, so a device whose parameters change fails here
// until the page is written again (`vellamorn-songc --devices`).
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

}  // namespace
}  // namespace vellamorn
