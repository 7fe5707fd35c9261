# Read by CTest after the discovered tests of the shell program: those that show windows on the
# display, take screenshots or send events share one lock with every other such test.
foreach(_test IN LISTS zenkit_shell_tests_TESTS)
  if(_test MATCHES "Window")
    set_tests_properties("${_test}" PROPERTIES RESOURCE_LOCK x-display)
  endif()
endforeach()
