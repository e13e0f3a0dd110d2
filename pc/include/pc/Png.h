// Writing a picture of the hosted PC's screen as a PNG file.
#pragma once

#include "pc/Video.h"

#include <filesystem>
#include <string>

namespace marlune::pc {

// Returns false with a one-line reason in `error` when the file cannot be written.
bool writePng(const std::filesystem::path& path, const PixelPicture& picture, std::string& error);

} // namespace marlune::pc
