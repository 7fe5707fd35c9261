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
  # The standard library's own bounds and precondition checks: ASan cannot see a read past a
  # container's size that stays inside its capacity.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  # The replaceable global allocator stays off under sanitizers: they bring their own.
  add_compile_definitions(ZK_SANITIZER_BUILD=1)
endif()

if(ZK_BUILD_FUZZ)
  # Undefined behaviour stops the harness like a crash, so libFuzzer keeps the input as a finding
  # instead of printing the report and running on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_definitions(ZK_SANITIZER_BUILD=1 ZK_FUZZING=1 _GLIBCXX_ASSERTIONS)
endif()

# Every sanitizer program carries the whole library, and a test run keeps three such trees on
# disk at once. The debug information is compressed: the sanitizers' stack traces still name
# files and lines. The archives are thin, listing the tree's own objects instead of holding a
# copy of them.
if(ZK_SANITIZE OR ZK_BUILD_FUZZ)
  # Line tables and function names are what a sanitizer's stack trace reads: level 1 keeps them
  # and drops the variables' and types' records, a fifth of a compile's time and memory and half
  # of its object.
  add_compile_options(-g1)
  find_program(ZK_MOLD mold)
  if(ZK_MOLD)
    # mold links a test program in about two seconds where ld.bfd took a minute, one core busy.
    # Its packed relative relocations (1.10) lack glibc's version mark and do not load, so the
    # programs are linked at a fixed address instead: no relative relocations at all, which is
    # what packing them saved (the sanitizers' data of every check holds pointers).
    add_link_options(-fuse-ld=mold -Wl,--compress-debug-sections=zlib
                     $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  else()
    # As one relocation record each, those pointers took a fifth of a program.
    add_link_options(-Wl,--compress-debug-sections=zlib -Wl,-z,pack-relative-relocs)
  endif()
  foreach(_zk_lang C CXX)
    set(CMAKE_${_zk_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${_zk_lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(zk_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(ZK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zk_add_tests(<label> <dir> [THREADED] [libraries...]): one GoogleTest executable per subsystem,
# built from <dir>/*.cpp, each case registered with CTest under <label>. THREADED puts the label
# in the ThreadSanitizer stage: the labels and their targets are written to zk-threaded.txt in
# the build tree, which scripts/test reads, so a new threaded label needs no edit there.
function(zk_add_tests label dir)
  cmake_parse_arguments(PARSE_ARGV 2 _zk "THREADED" "" "")
  if(NOT ZK_BUILD_TESTS)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe zenkit_${label}_tests)
  # A label may gather tests from more than one folder (the library's part and the application's):
  # one program per label, so later folders join the first one's.
  set(_first TRUE)
  if(TARGET ${_exe})
    set(_first FALSE)
    target_sources(${_exe} PRIVATE ${_srcs})
  else()
    add_executable(${_exe} ${_srcs})
    target_link_libraries(${_exe} PRIVATE GTest::gmock GTest::gtest_main)
    zk_target_warnings(${_exe})
    set_property(GLOBAL APPEND PROPERTY ZK_TEST_PROGRAMS ${_exe})
  endif()
  # The project's libraries are linked once every folder has joined (zk_link_test_programs), so
  # that each shows once on the link line; imported ones, visible only here, at once.
  foreach(_lib ${_zk_UNPARSED_ARGUMENTS})
    set(_imported FALSE)
    if(TARGET ${_lib})
      get_target_property(_imported ${_lib} IMPORTED)
    endif()
    if(_imported)
      target_link_libraries(${_exe} PRIVATE ${_lib})
    else()
      set_property(TARGET ${_exe} APPEND PROPERTY ZK_TEST_LIBRARIES ${_lib})
    endif()
  endforeach()
  # The folders go only to the sources that name them: an absolute path on every command line
  # would keep ccache from sharing the other objects between clones in different folders.
  foreach(_src ${_srcs})
    file(READ ${_src} _text)
    # Source properties live in the directory of the program, which a later folder joins.
    if(_text MATCHES "ZK_(TEST_DATA|SOURCE)_DIR")
      set_property(SOURCE ${_src} TARGET_DIRECTORY ${_exe} APPEND PROPERTY
        COMPILE_DEFINITIONS ZK_TEST_DATA_DIR="${dir}/data" ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endif()
    # Pictures and files a test keeps for review: test-output/<label>/ in the build tree.
    if(_text MATCHES "ZK_TEST_OUTPUT_DIR")
      set_property(SOURCE ${_src} TARGET_DIRECTORY ${_exe} APPEND PROPERTY
        COMPILE_DEFINITIONS ZK_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}/test-output")
    endif()
  endforeach()
  if(_first)
    gtest_discover_tests(${_exe}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 60)
    # Tests that show windows, take screenshots or send pointer and key events (their names hold
    # "Window") take the display one at a time, in every program: a window of another test would
    # show in a screenshot or take the focus from an open menu. A window test that hangs holds the
    # display from every other one, so it fails after five minutes. Read by CTest after the
    # program's discovered tests.
    set(_lock ${PROJECT_BINARY_DIR}/display-lock/${_exe}.cmake)
    file(WRITE ${_lock}
      "foreach(_test IN LISTS ${_exe}_TESTS)\n"
      "  if(_test MATCHES \"Window\")\n"
      "    set_tests_properties(\"\${_test}\" PROPERTIES RESOURCE_LOCK x-display TIMEOUT 300)\n"
      "  endif()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_lock})
  endif()
  if(_zk_THREADED)
    get_property(_pairs GLOBAL PROPERTY ZK_THREADED_TESTS)
    if(NOT "${label} ${_exe}" IN_LIST _pairs)
      set_property(GLOBAL APPEND PROPERTY ZK_THREADED_TESTS "${label} ${_exe}")
    endif()
  endif()
endfunction()

# A library of the application's folders: the sources under dir (tests/ aside) with the project's
# top folder as include root, so that every include names its library ("tarnel/media/..."). A folder without sources yet is an interface library, so that its users can
# link it before its first file lands.
# A folder may leave a sub-folder to a library above it: ZK_LIBRARY_EXCLUDE (a list of
# sub-folder names) keeps their sources out.
function(zk_add_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/tests/")
  foreach(_sub ${ZK_LIBRARY_EXCLUDE})
    list(FILTER _srcs EXCLUDE REGEX "^${dir}/${_sub}/")
  endforeach()
  set(_root ${PROJECT_SOURCE_DIR})
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name} PUBLIC ${_root})
    target_link_libraries(${name} PUBLIC ${ARGN})
    zk_target_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_root})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Writes the threaded labels and their test targets, one "label target" pair a line; called once
# at the end of the top CMakeLists, after every subsystem has registered its tests.
function(zk_write_threaded_tests)
  get_property(_pairs GLOBAL PROPERTY ZK_THREADED_TESTS)
  list(SORT _pairs)
  list(JOIN _pairs "\n" _text)
  if(_text)
    string(APPEND _text "\n")
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zk-threaded.txt CONTENT "${_text}")
endfunction()

# Fails the configure when a library of the UI library or the application links, directly or
# through others, one that links it back: their graph is a tree in the order of the subsystems,
# so each library can be built and tested with only what lies below it.
function(zk_check_library_graph)
  foreach(_lib ${ARGN})
    set(_links)
    foreach(_prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_v ${_lib} ${_prop})
      if(_v)
        list(APPEND _links ${_v})
      endif()
    endforeach()
    set(_direct)
    foreach(_l ${_links})
      if(_l IN_LIST ARGN)
        list(APPEND _direct ${_l})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _direct)
    set(_deps_${_lib} ${_direct})
  endforeach()
  foreach(_lib ${ARGN})
    set(_reach ${_deps_${_lib}})
    set(_via ${_lib})
    set(_i 0)
    list(LENGTH _reach _n)
    while(_i LESS _n)
      list(GET _reach ${_i} _d)
      if(_d STREQUAL _lib)
        message(FATAL_ERROR "library ${_lib} links a library that links it back (it reaches: ${_reach})")
      endif()
      foreach(_dd ${_deps_${_d}})
        if(NOT _dd IN_LIST _reach)
          list(APPEND _reach ${_dd})
        endif()
      endforeach()
      math(EXPR _i "${_i} + 1")
      list(LENGTH _reach _n)
    endwhile()
  endforeach()
endfunction()

# The targets a target links, directly or through others (generator expressions of PRIVATE links
# of static libraries unwrapped).
function(zk_linked_targets out target)
  set(_todo ${target})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _t)
    foreach(_prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_v ${_t} ${_prop})
      if(NOT _v)
        continue()
      endif()
      foreach(_l ${_v})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
        if(TARGET ${_l} AND NOT _l IN_LIST _seen)
          list(APPEND _seen ${_l})
          list(APPEND _todo ${_l})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# Links each test program to the libraries its folders named, less those another of them already
# brings: CMake repeats a library on the line when one named before it needs it again after.
function(zk_link_test_programs)
  get_property(_programs GLOBAL PROPERTY ZK_TEST_PROGRAMS)
  foreach(_exe ${_programs})
    get_target_property(_libs ${_exe} ZK_TEST_LIBRARIES)
    if(NOT _libs)
      set(_libs)
    endif()
    list(APPEND _libs zenkit)
    list(REMOVE_DUPLICATES _libs)
    set(_reached)
    foreach(_lib ${_libs})
      if(TARGET ${_lib})
        zk_linked_targets(_r ${_lib})
        list(APPEND _reached ${_r})
      endif()
    endforeach()
    set(_top)
    foreach(_lib ${_libs})
      if(NOT _lib IN_LIST _reached)
        list(APPEND _top ${_lib})
      endif()
    endforeach()
    target_link_libraries(${_exe} PRIVATE ${_top})
  endforeach()
endfunction()
