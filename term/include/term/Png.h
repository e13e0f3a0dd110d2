// An exact picture of a graphics-mode frame as a PNG file, in the colour adapter's palette.
#pragma once

#include "term/Screen.h"

#include <array>
#include <filesystem>
#include <stdexcept>

namespace marlune::term {

class PngError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes `frame` pixel for pixel (an 8-bit palette image). Throws PngError when the file
// cannot be written or the frame is empty or larger than 4096x4096.
void writePng(const PixelFrame& frame, const std::filesystem::path& path);

} // namespace marlune::term
