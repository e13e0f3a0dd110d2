// Text read from files (ERR.TXT records, file names, the editor's notes) made safe to print on a
// terminal: control bytes become visible placeholders, so that what a file holds can never move
// the cursor, change the terminal's modes or end the line.
#pragma once

#include <string>
#include <string_view>

namespace marlune {

// Control bytes 00h-1Fh and 7Fh become caret forms (^[ for ESC, ^M for CR, ^? for DEL); bytes
// of 80h and above become \xNN, since a terminal may read some of them as controls too.
std::string visibleText(std::string_view text);

} // namespace marlune
