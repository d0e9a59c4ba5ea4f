# Read by ctest after the lists of the GoogleTest executables. The suites whose tests wait longest, for real
# programs they kill or let time out, are started first: a first run knows no test's time yet and would
# otherwise end with one of them running alone.
foreach(test IN LISTS core_tests_TESTS widget_tests_TESTS)
  if(test MATCHES "^(KillTest|ProcessExecutorTest|CommandLineTest)\\.")
    set_tests_properties(${test} PROPERTIES COST 5)
  endif()
endforeach()
