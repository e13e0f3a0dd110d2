// PNG output of a screen picture through libpng (8-bit RGB rows).
#include "pc/Png.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace marlune::pc {

namespace {

// libpng reports errors by longjmp: the function that calls setjmp holds nothing with a
// destructor, so a jump skips no cleanup.
bool encode(std::FILE* file, const PixelPicture& picture) {
    // With null handlers libpng uses its default error routine, which ends in a longjmp to the
    // buffer set below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // Reached when either create call fails. If only the info struct is missing, png is still
        // freed here; a null png makes this a no-op.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Must come after both structs exist and before the first call that can fail. Neither pointer
    // changes between here and a jump, so both are still valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < picture.height; ++row) {
        // Rows are packed without padding: at width 2, row 1 starts at byte 6.
        png_write_row(png, picture.rgb.data() + static_cast<std::size_t>(row * picture.width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const std::filesystem::path& path, const PixelPicture& picture, std::string& error) {
    // A 2 by 2 picture must hold exactly 12 bytes; encode relies on this for its row pointers.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<std::size_t>(picture.width * picture.height * 3)) {
        error = "there is no picture to write";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path.string();
        return false;
    }
    const bool encoded = encode(file, picture);
    // The close stands first so that it also runs after a failed encode. Buffered bytes may reach
    // the disk only here, so its failure counts as a failed write.
    if (std::fclose(file) != 0 || !encoded) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace marlune::pc
