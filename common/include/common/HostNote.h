// Small notes the host keeps beside the hand-off record: facts the 16-byte record has no room
// for, such as which source file a recorded error belongs to, or which file the editor had open
// when it asked for a compile. A note names its owner (a process id, or the record bytes it was
// written for), so that a reader can tell a note meant for it from a stale one.
#pragma once

#include "common/Handoff.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

struct HostNote {
    std::string owner;            // one line: who the note is for
    std::filesystem::path source; // an absolute path
};

// The note kinds, each a file "handoff.KIND" beside the record.
namespace hostnote {
// The source file the record's error belongs to; owner = recordOwner() of the record.
inline constexpr std::string_view recordSource = "source";
// The file the editor had open when it ended asking for a compile; owner = its process id.
inline constexpr std::string_view editedFile = "editing";
} // namespace hostnote

// The owner text of a record: its first eight bytes (signature, line, column, error number) in
// hexadecimal. The notice flag behind them changes without the error changing.
std::string recordOwner(const HandoffBlock& block);

class HostNotes {
  public:
    explicit HostNotes(const HandoffStore& store);

    // Writes the note atomically; false (and a one-line reason) when it cannot be stored.
    bool store(std::string_view kind, const HostNote& note, std::string& error) const;
    // A missing or malformed note reads as nothing.
    std::optional<HostNote> load(std::string_view kind) const;
    void remove(std::string_view kind) const;

    // The source file the current record belongs to, when a note says so and still applies.
    std::optional<std::filesystem::path> recordSource() const;
    // Notes that the current record belongs to `source` (made absolute).
    bool storeRecordSource(const std::filesystem::path& source, std::string& error) const;

    std::filesystem::path path(std::string_view kind) const;

  private:
    HandoffStore store_;
};

} // namespace marlune
