// Where the workbench tests find the programs under test and the source tree's files; the paths
// come from the build as compile definitions.
#pragma once

#include <filesystem>

namespace marlune::workbench {

#ifdef MARLUNE_FORGE
inline const std::filesystem::path forgeProgram = MARLUNE_FORGE;
#endif
#ifdef MARLUNE_COMRUN
inline const std::filesystem::path comrunProgram = MARLUNE_COMRUN;
#endif
#ifdef MARLUNE_QUILL
inline const std::filesystem::path quillProgram = MARLUNE_QUILL;
#endif
#ifdef MARLUNE_BUILT_SCRIPT
inline const std::filesystem::path builtScript = MARLUNE_BUILT_SCRIPT;
#endif
#ifdef MARLUNE_SOURCE_DIR
inline const std::filesystem::path sourceTree = MARLUNE_SOURCE_DIR;
#endif

} // namespace marlune::workbench
