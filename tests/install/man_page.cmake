# Renders the manual page with every groff warning on; any warning, or a
# page without its sections, fails the test.
# cmake -DPAGE=<page> -P man_page.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff not found (scripts/deps installs groff-base)")
endif()
execute_process(COMMAND ${GROFF} -ww -man -Tutf8 -P-c -P-b -P-u ${PAGE}
  RESULT_VARIABLE result OUTPUT_VARIABLE shown ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (status ${result}):\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "FRAME LIST" "EXIT STATUS" EXAMPLES
                "VIEWING AND CONVERTING THE RESULT")
  string(FIND "${shown}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the rendered page has no section ${section}:\n${shown}")
  endif()
endforeach()
