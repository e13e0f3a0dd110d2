# marlune_add_program_cases(PREFIX DIR): one test per DIR/*.pas, run by run-case.sh with forge
# and comrun (see run-case.sh for the files a case may have). Used for tests/programs/cases and
# for the examples.
set(MARLUNE_RUN_CASE ${CMAKE_CURRENT_LIST_DIR}/run-case.sh)
function(marlune_add_program_cases prefix dir)
  if(NOT TARGET forge OR NOT TARGET comrun)
    message(STATUS "program cases ${prefix}: forge or comrun missing, not added")
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.pas)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_test(NAME ${prefix}.${name}
             COMMAND ${MARLUNE_RUN_CASE} $<TARGET_FILE:forge> $<TARGET_FILE:comrun> ${dir} ${name})
  endforeach()
endfunction()
