# Makes the vorl-wil manual page: the template's fixed parts, with the COMMANDS section printed by
# vorl-wil from the same table as its help, so that the page and the help cannot drift apart.
# Run as: cmake -DWIL=<vorl-wil> -DTEMPLATE=<vorl-wil.1.in> -DOUTPUT=<vorl-wil.1> -DVERSION=<x.y>
#         -P ManPage.cmake
execute_process(COMMAND "${WIL}" --manpage-commands OUTPUT_VARIABLE commands
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WIL} --manpage-commands failed (${result})")
endif()
file(READ "${TEMPLATE}" page)
string(REPLACE "@VORL_WIL_COMMANDS@\n" "${commands}" page "${page}")
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
