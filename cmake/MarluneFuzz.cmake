# marlune_add_fuzz_target(NAME SOURCES src... LIBRARIES lib... [CORPUS dir])
#
# A fuzz target defines LLVMFuzzerTestOneInput. With MARLUNE_FUZZ (clang) it becomes a libFuzzer
# executable; otherwise it is linked with a replay driver that feeds it every file of its seed
# corpus and a fixed series of pseudo-random inputs, and that run is a test, so the sanitizer
# build exercises every target on every CI run.
function(marlune_add_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "CORPUS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  if(MARLUNE_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    set(corpus "")
    if(FUZZ_CORPUS)
      set(corpus ${FUZZ_CORPUS})
    endif()
    add_test(NAME ${name}_replay COMMAND ${name} ${corpus})
  endif()
endfunction()
