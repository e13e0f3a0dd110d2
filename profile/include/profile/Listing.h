// The annotated listing of a line profile: the source with a column of counts and a column of
// instruction shares before each line, lines with statements the run never reached marked, and
// the ten hottest lines summarised at the end.
#pragma once

#include "profile/Profile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace marlune::profile {

enum class Colour { off, on };

// The marker in the count column of a line whose statements never started.
inline constexpr std::string_view neverReachedMark = "#####";
// How many lines the summary names at most.
inline constexpr std::size_t hottestLineCount = 10;

// `source` is the program's text (LF or CR LF line ends); lines are numbered from 1 as the
// compiler numbers them. Colour on adds ANSI colours for a terminal. A `width` above 0 (a
// terminal's columns) cuts the source text of the listing's lines and of the hottest lines so
// that no line is wider, rather than let the terminal wrap them under the columns.
std::string renderListing(std::string_view source, const Profile& profile, Colour colour,
                          std::size_t width = 0);

} // namespace marlune::profile
