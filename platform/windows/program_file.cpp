// The program's own file, by the name the C library's fopen takes.
#include <vector>

#include "platform/win32.h"

std::string platform::programFile() {
  std::vector<char> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::string(name.data(), length);
    if (name.size() >= 32768) return {};  // the longest path the system has
    name.resize(name.size() * 2);
  }
}
