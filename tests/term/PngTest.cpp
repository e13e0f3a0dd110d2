// The exact PNG picture of a graphics frame, read back with libpng.
#include "term/Png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace marlune::term {
namespace {

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
std::filesystem::path scratchFile(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("term-") + std::to_string(::getpid()) + "-" + name);
}

TEST(Png, PixelsComeBackInThePcPalette) {
    // Pixels hold palette positions, not colours: pixel value 1 selects palette[1], which is PC
    // colour 3, cyan, and comes back as 00 AA AA.
    PixelFrame frame;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.assign(320 * 200, 0);
    frame.palette = {1, 3, 5, 6};
    frame.pixels[0] = 1;               // (0,0) cyan
    frame.pixels[199 * 320 + 319] = 3; // bottom right brown
    frame.pixels[10 * 320 + 20] = 2;   // (20,10) magenta
    const auto path = scratchFile("frame.png");
    writePng(frame, path);

    // libpng's simplified API needs a zeroed structure with the version set before reading begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // The format is chosen between begin and finish, so libpng converts whatever the file stores
    // to three bytes per pixel and PNG_IMAGE_SIZE gives 320 * 200 * 3 = 192000.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
    // Rows are stored top down without padding: (319,199) starts at byte 63999 * 3 = 191997, the
    // last three bytes of the buffer.
    auto at = [&](int x, int y) {
        const std::size_t offset =
            (static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3;
        return std::array<std::uint8_t, 3>{rgb[offset], rgb[offset + 1], rgb[offset + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::array<std::uint8_t, 3>{0x00, 0xAA, 0xAA}));
    EXPECT_EQ(at(319, 199), (std::array<std::uint8_t, 3>{0xAA, 0x55, 0x00}));
    EXPECT_EQ(at(20, 10), (std::array<std::uint8_t, 3>{0xAA, 0x00, 0xAA}));
    EXPECT_EQ(at(1, 0), (std::array<std::uint8_t, 3>{0x00, 0x00, 0xAA}))
        << "background colour 1 is blue";
    std::filesystem::remove(path);
}

TEST(Png, BadFramesAndPathsAreReported) {
    PixelFrame empty;
    empty.width = 0;
    EXPECT_THROW(writePng(empty, scratchFile("empty.png")), PngError);
    PixelFrame frame;
    EXPECT_THROW(writePng(frame, "/nonexistent-folder/x.png"), PngError);
}

} // namespace
} // namespace marlune::term
