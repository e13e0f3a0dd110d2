# comrun --profile and profile-listing from the command line: a program stopped by a run-time
# error still leaves its profile, which the listing shows beside the source.
#
#   -DFORGE=path -DCOMRUN=path -DLISTING=path -DSOURCE=stops.pas -DWORKDIR=dir
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR}/runtime)
set(ENV{XDG_RUNTIME_DIR} ${WORKDIR}/runtime)
file(COPY ${SOURCE} DESTINATION ${WORKDIR})
get_filename_component(name ${SOURCE} NAME)

function(expect what code wanted)
  if(NOT code STREQUAL wanted)
    message(FATAL_ERROR "${what}: exit code ${code}, expected ${wanted}\n${ARGN}")
  endif()
endfunction()
function(expect_text what text wanted)
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} lacks \"${wanted}\":\n${text}")
  endif()
endfunction()

execute_process(COMMAND ${FORGE} INPUT_FILE ${WORKDIR}/${name} OUTPUT_FILE ${WORKDIR}/STOPS.COM
                ERROR_QUIET RESULT_VARIABLE code)
expect("forge" "${code}" 0)

execute_process(COMMAND ${COMRUN} --profile stops.csv STOPS.COM WORKING_DIRECTORY ${WORKDIR}
                INPUT_FILE /dev/null OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
expect("comrun --profile" "${code}" 5 "${output}${errors}")
expect_text("the program's output" "${output}" "filling")
file(READ ${WORKDIR}/stops.csv profile)
expect_text("the profile" "${profile}" "# end: exit code 5\nline,count,instructions\n0,1,")
expect_text("the profile" "${profile}" "\n8,1,")
expect_text("the profile" "${profile}" "\n9,6,")
expect_text("the profile" "${profile}" "\n10,0,0\n")

# Redirected: plain text, no colour.
execute_process(COMMAND ${LISTING} ${name} stops.csv WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE code)
expect("profile-listing" "${code}" 0 "${errors}")
expect_text("the listing" "${listing}" "    6  ")
expect_text("the listing" "${listing}" "#####            10    WRITELN('never here')\n")
expect_text("the listing" "${listing}" "ended with exit code 5.")
expect_text("the listing" "${listing}" "hottest lines:")
string(FIND "${listing}" "\e[" escape)
if(NOT escape EQUAL -1)
  message(FATAL_ERROR "colour in redirected output:\n${listing}")
endif()

# Files that are not what they should be.
execute_process(COMMAND ${LISTING} stops.csv ${name} WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE code)
expect("profile-listing with the files swapped" "${code}" 1)
expect_text("its message" "${errors}" "${name}: line 1: not a line profile")
execute_process(COMMAND ${LISTING} ${name} missing.csv WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE code)
expect("profile-listing with a missing profile" "${code}" 1)
expect_text("its message" "${errors}" "cannot open missing.csv")
execute_process(COMMAND ${LISTING} ${name} WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE code)
expect("profile-listing with one file" "${code}" 2)

# A profile that cannot be written: nothing runs.
execute_process(COMMAND ${COMRUN} --profile no-such-folder/stops.csv STOPS.COM WORKING_DIRECTORY ${WORKDIR}
                INPUT_FILE /dev/null OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
expect("comrun --profile into a missing folder" "${code}" 120 "${output}${errors}")
expect_text("its message" "${errors}" "cannot write the profile no-such-folder/stops.csv")
if(NOT output STREQUAL "")
  message(FATAL_ERROR "the program ran:\n${output}")
endif()

# A source (or anything else that is no profile) named as the profile is left alone.
file(READ ${WORKDIR}/${name} before)
execute_process(COMMAND ${COMRUN} --profile ${name} STOPS.COM WORKING_DIRECTORY ${WORKDIR}
                INPUT_FILE /dev/null OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
expect("comrun --profile naming the source" "${code}" 120 "${output}${errors}")
expect_text("its message" "${errors}" "${name} is not a line profile: it is left as it is")
file(READ ${WORKDIR}/${name} after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the source was changed")
endif()
# An earlier profile is replaced (a timer tick may add a few instructions: the counts are compared).
file(WRITE ${WORKDIR}/stops.csv "# marlune line profile\nline,count,instructions\n0,1,1\n99,1,1\n")
execute_process(COMMAND ${COMRUN} --profile stops.csv STOPS.COM WORKING_DIRECTORY ${WORKDIR}
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE code)
expect("comrun --profile over an earlier profile" "${code}" 5)
file(READ ${WORKDIR}/stops.csv again)
expect_text("the new profile" "${again}" "\n9,6,")
string(FIND "${again}" "99,1,1" old)
if(NOT old EQUAL -1)
  message(FATAL_ERROR "the earlier profile is still there:\n${again}")
endif()
