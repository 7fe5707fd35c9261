# Compiler flags shared by every target of the tree, and the helper that registers a
# subsystem's tests under its CTest label.

if(ZK_SANITIZE)
  if(ZK_SANITIZE STREQUAL "thread")
    set(_zk_san_flags -fsanitize=thread)
  else()
    set(_zk_san_flags -fsanitize=${ZK_SANITIZE} -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_zk_san_flags} -fno-omit-frame-pointer)
  add_link_options(${_zk_san_flags})
  # The replaceable global allocator stays off under sanitizers: they bring their own.
  add_compile_definitions(ZK_SANITIZER_BUILD=1)
endif()

if(ZK_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ZK_SANITIZER_BUILD=1 ZK_FUZZING=1)
endif()

# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(zk_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ZK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zk_add_tests(<label> <dir>): one GoogleTest executable per subsystem, built from <dir>/*.cpp,
# each case registered with CTest under <label>.
function(zk_add_tests label dir)
  if(NOT ZK_BUILD_TESTS)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe zenkit_${label}_tests)
  add_executable(${_exe} ${_srcs})
  target_link_libraries(${_exe} PRIVATE zenkit GTest::gtest GTest::gmock GTest::gtest_main ${ARGN})
  zk_target_warnings(${_exe})
  target_compile_definitions(${_exe} PRIVATE ZK_TEST_DATA_DIR="${dir}/data"
                                             ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${_exe}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60)
endfunction()
