// Suggestions for a name the song compiler does not know: the known names
// nearest to it in spelling, so that "unknown device 'spectal'" can go on
// "did you mean 'spectral'?".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellamorn {

// The names among `known` nearest to `word`, closest first (in the order of
// `known` among equals), at most three. Case is ignored, and a swap of two
// neighbouring letters counts as one edit. A name is near when it is at most
// one edit away for every three letters of the shorter of the two words (and
// one edit away at least); nothing further off is suggested.
std::vector<std::string_view> nearestNames(std::string_view word, std::span<const std::string_view> known);

// "; did you mean 'spectral'?" (or "'a' or 'b'", "'a', 'b' or 'c'"), or ""
// when no known name is near: the end of a message about `word`.
std::string didYouMean(std::string_view word, std::span<const std::string_view> known);

// "'a', 'b' or 'c'": every one of `names`, quoted, for a message that lists
// what may be written.
std::string quotedList(std::span<const std::string_view> names, std::string_view lastJoin = " or ");

}  // namespace vellamorn
