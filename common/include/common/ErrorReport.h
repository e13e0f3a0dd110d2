// What the programs share to report an error in the host's "FILE:LINE:COLUMN: error N: text"
// form: the texts of ERR.TXT, read safely, and the column the editor puts its cursor at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

// The whole of a regular file of at most `limit` bytes (the rest is left unread); nothing when
// the file is missing or is not a regular file (a FIFO or a device in its place is never read).
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t limit);

// Where ERR.TXT is looked for: beside the source first, then share/marlune/ERR.TXT beside each
// of the programs' folders (installed, or in the build tree).
std::vector<std::filesystem::path>
errorTextCandidates(const std::filesystem::path& sourceFolder,
                    const std::vector<std::filesystem::path>& programFolders);

// The text of ERR.TXT record `number` from the first candidate that is a regular file: at most
// 78 characters, line ends and trailing blanks removed, control bytes made visible.
std::optional<std::string> errorText(const std::vector<std::filesystem::path>& candidates,
                                     int number);

// The column of a compile error, counted from 1, where the editor puts its cursor: the line's
// leading blanks plus the recorded column (FFFFh: none), less one, counted from 0.
int compileErrorColumn(std::string_view source, int line, std::uint16_t recordedColumn);

} // namespace marlune
