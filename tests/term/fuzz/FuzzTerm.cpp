// Fuzz target for the terminal layer's outside inputs: any bytes through the key decoder (fed
// whole and byte by byte, which must give the same keys), and any cells and pixel frames
// through the renderer.
#include "term/KeyDecoder.h"
#include "term/Render.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

std::vector<marlune::term::KeyWord> drain(marlune::term::KeyDecoder& decoder) {
    std::vector<marlune::term::KeyWord> keys;
    while (const auto key = decoder.next())
        keys.push_back(*key);
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marlune::term;
    const std::span<const std::uint8_t> bytes(data, size);

    KeyDecoderOptions options;
    if (size > 0) {
        options.flavour = static_cast<TerminalFlavour>(data[0] % 3);
        options.backspaceByte = (data[0] & 0x80) ? 0x08 : 0x7F;
    }
    KeyDecoder whole(options);
    whole.feed(bytes);
    whole.expire();
    KeyDecoder pieces(options);
    for (const std::uint8_t byte : bytes)
        pieces.feed(byte);
    pieces.expire();
    if (drain(whole) != drain(pieces))
        std::abort();
    if (whole.pending() || pieces.pending())
        std::abort();

    // The same bytes as display memory and as a pixel frame.
    Screen screen(size > 1 && (data[1] & 1) ? 40 : 80);
    screen.adapter = size > 2 && (data[2] & 1) ? Adapter::Monochrome : Adapter::Colour;
    screen.loadDisplayMemory(bytes);
    if (size > 4)
        screen.cursor = Cursor{data[3], data[4], (data[3] & 1) != 0, CursorShape::Underline};
    Renderer renderer;
    std::string out;
    renderer.render(screen, out);
    screen.loadDisplayMemory(bytes.subspan(size / 2));
    renderer.render(screen, out);

    PixelFrame frame;
    frame.width = size > 5 ? data[5] * 3 : 320;
    frame.height = size > 6 ? data[6] : 200;
    frame.pixels.assign(bytes.begin(), bytes.end());
    for (std::size_t index = 0; index < frame.palette.size() && index < size; ++index)
        frame.palette[index] = data[index];
    const Screen graphics = Renderer::graphicsScreen(frame);
    renderer.render(graphics, out);
    return 0;
}
