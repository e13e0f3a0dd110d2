// Writing a graphics frame as a palette PNG with libpng.
#include "term/Png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace marlune::term {

namespace {

// Lets unique_ptr close the file on every way out of writePng, exceptions included. The result of
// fclose is dropped here.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports errors by longjmp; everything that needs cleaning up lives outside the
// function that calls setjmp, and nothing in it has a destructor, so a jump skips no cleanup.
bool writeRows(std::FILE* file, const PixelFrame& frame,
               const std::vector<std::vector<png_byte>>& rows) {
    // With no error handlers given, libpng uses its own, which end in the longjmp caught below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::array<png_color, 16> colours{};
    for (std::size_t index = 0; index < colours.size(); ++index) {
        const auto rgb = pcColourRgb(frame.palette[index]);
        colours[index] = png_color{rgb[0], rgb[1], rgb[2]};
    }
    // An error in any later libpng call comes back here with a nonzero value. Both pointers were
    // set before this point, so they can still be used to free the structures.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // At 8 bits per pixel, each row is exactly width bytes, one palette index per byte, with no
    // packing.
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
                 static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes it out ahead of the pixel
    // data.
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (const auto& row : rows)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void writePng(const PixelFrame& frame, const std::filesystem::path& path) {
    // Checked before the casts to size_t below, where a negative size would become a huge one.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > 4096 || frame.height > 4096)
        throw PngError("cannot write a picture of " + std::to_string(frame.width) + "x" +
                       std::to_string(frame.height) + " pixels");
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        auto& row = rows[static_cast<std::size_t>(y)];
        row.resize(static_cast<std::size_t>(frame.width));
        // The mask keeps each index inside the 16-colour palette: 1Fh becomes 15.
        for (int x = 0; x < frame.width; ++x)
            row[static_cast<std::size_t>(x)] = frame.pixel(x, y) & 0x0F;
    }
    // Opening with "wb" empties an existing file, so this waits until the size is accepted and the
    // rows are built.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw PngError("cannot create " + path.string() + ": " + std::strerror(errno));
    if (!writeRows(file.get(), frame, rows))
        throw PngError("cannot write " + path.string());
    // The last bytes may still sit in the stdio buffer. Flushing here lets a failure such as a
    // full disk be reported, which the closer could not do.
    if (std::fflush(file.get()) != 0)
        throw PngError("cannot write " + path.string() + ": " + std::strerror(errno));
}

} // namespace marlune::term
