# zz_discover_tests(TARGET [EACH SUITE_REGEX...] [ALONE SUITE_REGEX...]
#                   [PROPERTIES NAME VALUE...])
#
# Registers the GoogleTest program TARGET with ctest as one test per group
# of small suites (the program run with --gtest_filter=A.*:B.*), found when ctest starts
# from the program's --gtest_list_tests and found again whenever the program
# is newer than the list. A sanitizer build's program takes about half a
# second of CPU to start (relocations, the sanitizers' set-up, registering
# its tests), more than most of its tests take to run: one process per test
# spent most of the test stage starting processes, and one per suite still
# spent a quarter of it. Suites whose tests each need a process of their
# own (a once-per-process set-up they test) are matched by an EACH regular
# expression and registered a test at a time; long suites matched by ALONE
# are registered a suite at a time.
# PROPERTIES are set on every test registered.
set(ZZ_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake)

function(zz_discover_tests target)
  # DISCOVERY_MODE and DISCOVERY_TIMEOUT as gtest_discover_tests takes
  # them: discovery always happens when ctest starts, with a 60 s bound.
  cmake_parse_arguments(D "" "DISCOVERY_MODE;DISCOVERY_TIMEOUT" "EACH;ALONE;PROPERTIES" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  # Bracket arguments keep every character of the values.
  set(props "")
  foreach(p IN LISTS D_PROPERTIES)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  set(each "")
  foreach(e IN LISTS D_EACH)
    string(APPEND each " [==[${e}]==]")
  endforeach()
  set(alone "")
  foreach(e IN LISTS D_ALONE)
    string(APPEND alone " [==[${e}]==]")
  endforeach()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(zz_exe [==[$<TARGET_FILE:${target}>]==])
set(zz_out [==[${list_file}]==])
if(NOT EXISTS \"\${zz_exe}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
elseif(NOT EXISTS \"\${zz_out}\" OR \"\${zz_exe}\" IS_NEWER_THAN \"\${zz_out}\")
  include([==[${ZZ_GTEST_SUITES_SCRIPT}]==])
  zz_list_suites(\"\${zz_exe}\" \"\${zz_out}\" [==[${CMAKE_CURRENT_BINARY_DIR}]==] EACH${each} ALONE${alone} PROPERTIES${props})
endif()
if(EXISTS \"\${zz_out}\")
  include(\"\${zz_out}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
