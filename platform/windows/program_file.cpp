// The program's own file, by its wide name so that any folder name works.
#include <vector>

#include "platform/win32.h"

std::filesystem::path platform::programFile() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length));
    if (name.size() >= 32768) return {};  // the longest path the system has
    name.resize(name.size() * 2);
  }
}
