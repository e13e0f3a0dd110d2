// Random profile files and sources: the reader must refuse or accept without crashing, what it
// accepts must survive writing and reading again, and the listing of it must be made for any
// source. The input is the profile, then a NUL byte, then the source.
#include "profile/Listing.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view profileText = input.substr(0, split);
    const std::string_view source =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    const marlune::profile::ProfileRead read = marlune::profile::readProfile(profileText);
    if (!read.profile) {
        if (read.error.empty()) {
            std::abort(); // a refusal always says why
        }
        return 0;
    }
    const marlune::profile::ProfileRead again =
        marlune::profile::readProfile(writeProfile(*read.profile));
    if (!again.profile || again.profile->lines != read.profile->lines ||
        again.profile->startup != read.profile->startup) {
        std::abort();
    }
    const std::string plain = renderListing(source, *read.profile, marlune::profile::Colour::off);
    const std::string coloured = renderListing(source, *read.profile, marlune::profile::Colour::on);
    if (plain.empty() || coloured.size() < plain.size()) {
        std::abort();
    }
    return 0;
}
