# Read by CTest after the discovered tests of the widgets program: those that open windows on the
# display share one lock, so no two windows meet on one screen.
foreach(_test IN LISTS zenkit_widgets_tests_TESTS)
  if(_test MATCHES "Window")
    set_tests_properties("${_test}" PROPERTIES RESOURCE_LOCK x-display)
  endif()
endforeach()
