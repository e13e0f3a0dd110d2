// Where the compiler takes the run-time block that it copies into every image.
#pragma once

#include <cstdint>
#include <span>

namespace marlune::compiler {

// The run-time block's bytes (runtimeLength of them).
std::span<const std::uint8_t> runtimeBlockBytes();

} // namespace marlune::compiler
