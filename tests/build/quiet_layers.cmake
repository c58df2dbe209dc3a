cmake_minimum_required(VERSION 3.25)
# Only the driver shows the user anything: no source of a layer below it
# writes to a standard stream, names one, or ends the process. Their failures
# come back as values, and driver/messages turns them into texts and statuses.
# Run with -DSOURCE_DIR=<the checkout>.
set(layers core platform fli raster replay slide palette)
# A call that prints or ends the process, or a standard stream named.
set(forbidden "printf\\(|fputs\\(|puts\\(|fwrite\\(|std::cout|std::cerr|std::clog|\\bstdout\\b|\\bstderr\\b|STDOUT_FILENO|STDERR_FILENO|exit\\(|abort\\(")
# The mechanism the driver calls to write its abnormal end without flushing
# standard output, and to open closed standard descriptors on /dev/null.
set(allowed_files platform/standard_streams.cpp)
set(faults "")
foreach(layer ${layers})
  file(GLOB sources ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.hpp)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    if(name IN_LIST allowed_files)
      continue()
    endif()
    file(STRINGS ${source} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # Comments may speak of the streams.
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(code MATCHES "${forbidden}" AND NOT code MATCHES "snprintf\\(")
        string(APPEND faults "${name}:${number}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "below the driver, a layer prints or ends the process:\n${faults}")
endif()
