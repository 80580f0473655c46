/*
 * Suggests up to three known names close to a mistyped word, using a case-insensitive optimal
 * string alignment distance with a tolerance that grows with the shorter word's length. It also
 * formats those names as a "did you mean" suffix for a message.
 */
#include "tools/songc/nearest_names.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vellamorn {

namespace {

// ASCII only: any other byte is left as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insertions, deletions, substitutions and swaps of neighbouring
// letters) that turn `a` into `b`, ignoring case: the optimal string
// alignment distance.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::size_t columns = b.size() + 1;
  // before holds row i - 2, which a swap of neighbouring letters needs; previous holds row i - 1.
  std::vector<std::size_t> before(columns), previous(columns), current(columns);
  for (std::size_t j = 0; j < columns; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j < columns; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // The three buffers rotate, and current reuses the oldest row's storage, which the next pass
    // overwrites entirely.
    before.swap(previous);
    previous.swap(current);
  }
  // When a is empty no row is computed, and the result is b's length.
  return previous[b.size()];
}

}  // namespace

std::vector<std::string_view> nearestNames(std::string_view word, std::span<const std::string_view> known) {
  constexpr std::size_t kMostSuggested = 3;
  std::vector<std::pair<std::size_t, std::string_view>> near;
  for (const std::string_view name : known) {
    if (name.empty()) continue;
    // The tolerance is a third of the shorter word, but never less than 1: "spectal" (7) against
    // "spectral" (8) allows 2, and their distance of 1 passes.
    const std::size_t allowed = std::max<std::size_t>(1, std::min(word.size(), name.size()) / 3);
    const std::size_t distance = editDistance(word, name);
    if (distance <= allowed) near.emplace_back(distance, name);
  }
  // The stable sort keeps the known list's order among names at equal distance.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < near.size() && i < kMostSuggested; ++i) names.push_back(near[i].second);
  return names;
}

std::string quotedList(std::span<const std::string_view> names, std::string_view lastJoin) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // lastJoin goes only before the last name: 'a', 'b' then lastJoin then 'c'.
    if (i > 0) text += i + 1 == names.size() ? std::string(lastJoin) : std::string(", ");
    text.append("'").append(names[i]).append("'");
  }
  return text;
}

std::string didYouMean(std::string_view word, std::span<const std::string_view> known) {
  const std::vector<std::string_view> names = nearestNames(word, known);
  // With nothing near, the result is an empty string, so callers can append it unconditionally.
  if (names.empty()) return {};
  return "; did you mean " + quotedList(names) + "?";
}

}  // namespace vellamorn
