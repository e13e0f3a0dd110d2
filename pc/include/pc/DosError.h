// DOS error numbers as INT 21h returns them in AX with the carry flag set.
#pragma once

#include <cstdint>

namespace marlune::pc {

enum class DosError : std::uint16_t {
    none = 0,
    invalidFunction = 1,
    fileNotFound = 2,
    pathNotFound = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidHandle = 6,
    invalidAccessCode = 12,
    invalidData = 13,
    invalidDrive = 15,
    noMoreFiles = 18,
    seekError = 25,
    fileExists = 80,
};

constexpr std::uint16_t dosErrorNumber(DosError error) { return static_cast<std::uint16_t>(error); }

} // namespace marlune::pc
