// The run-time block the compiler carries: the assembled block when the build has it, else a
// stand-in of near returns of the same length (images then have the right layout but no
// run-time services), so that the compiler builds on its own.
#include "RuntimeBlockSource.h"

#include "runtime/Layout.h"

#include <array>

#if MARLUNE_HAVE_RUNTIME_BLOB
#include "runtime/RuntimeBlock.h"
#endif

namespace marlune::compiler {

std::span<const std::uint8_t> runtimeBlockBytes() {
#if MARLUNE_HAVE_RUNTIME_BLOB
    return runtime::runtimeBlock();
#else
    static const std::array<std::uint8_t, runtime::runtimeLength> standIn = [] {
        std::array<std::uint8_t, runtime::runtimeLength> block{};
        block.fill(0xC3);
        return block;
    }();
    return standIn;
#endif
}

} // namespace marlune::compiler
