// The assembled run-time block that every program image carries, embedded at build time.
// Its length and front (hook slots, entry vector) are checked against Layout.h when it is built.
#pragma once

#include "runtime/Layout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace marlune::runtime {

// The 2936 bytes of the block, exactly as they are copied into an image.
std::span<const std::uint8_t, runtimeLength> runtimeBlock();

// Offset inside the block of a label of the assembly source (routine names such as
// "rtWriteInteger", "messages", "toneTable"), or nothing when there is no such label.
std::optional<std::uint16_t> runtimeLabelOffset(std::string_view label);

// Bytes at the end of the block that no routine uses (padding up to runtimeLength).
std::uint16_t runtimeSpareBytes();

} // namespace marlune::runtime
