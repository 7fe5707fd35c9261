# The compiler and linker launcher that holds commands back while memory is short (scripts/memgate).
# It has to exist before the first compile, so it is built here, at configure time, with the
# tree's compiler and none of its flags (no sanitizer); a change to its sources configures again.

option(ZK_MEMGATE "Hold compiles and links back while the machine lacks their memory" ON)
# Most sanitizer compiles peak at a few hundred megabytes and a few near one gigabyte; the JUCE
# modules take up to three (zk_memgate_heavy). A link takes up to three as well.
set(ZK_MEMGATE_COMPILE_MB 1024 CACHE STRING "Megabytes the memory gate keeps for a compile")
set(ZK_MEMGATE_LINK_MB 3072 CACHE STRING "Megabytes the memory gate keeps for a link")

set(_zk_gate_dir ${PROJECT_SOURCE_DIR}/scripts/memgate)
set(_zk_gate_sources ${_zk_gate_dir}/main.cpp ${_zk_gate_dir}/MemGate.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zk_gate_sources} ${_zk_gate_dir}/MemGate.h)
set(ZK_MEMGATE_PROGRAM ${PROJECT_BINARY_DIR}/zk-memgate)

set(_zk_gate_hash "${CMAKE_CXX_COMPILER}")
foreach(_src ${_zk_gate_sources} ${_zk_gate_dir}/MemGate.h)
  file(SHA256 ${_src} _h)
  string(APPEND _zk_gate_hash " ${_h}")
endforeach()
set(_zk_gate_stamp ${PROJECT_BINARY_DIR}/zk-memgate.stamp)
set(_zk_gate_built "")
if(EXISTS ${_zk_gate_stamp})
  file(READ ${_zk_gate_stamp} _zk_gate_built)
endif()
if(NOT EXISTS ${ZK_MEMGATE_PROGRAM} OR NOT _zk_gate_built STREQUAL _zk_gate_hash)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -Wall -Wextra -o ${ZK_MEMGATE_PROGRAM}.new ${_zk_gate_sources}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not build the memory gate:\n${_out}")
  endif()
  file(RENAME ${ZK_MEMGATE_PROGRAM}.new ${ZK_MEMGATE_PROGRAM})
  file(WRITE ${_zk_gate_stamp} "${_zk_gate_hash}")
endif()

# Compiles through ccache (which calls the gate only on a miss), links straight through the gate.
function(_zk_compile_launcher out mb)
  if(ZK_MEMGATE AND CCACHE_PROGRAM)
    set(${out} ${ZK_MEMGATE_PROGRAM} --mb ${mb} --ccache ${CCACHE_PROGRAM} PARENT_SCOPE)
  elseif(ZK_MEMGATE)
    set(${out} ${ZK_MEMGATE_PROGRAM} --mb ${mb} PARENT_SCOPE)
  else()
    set(${out} ${CCACHE_PROGRAM} PARENT_SCOPE)
  endif()
endfunction()
_zk_compile_launcher(_zk_launcher ${ZK_MEMGATE_COMPILE_MB})
set(CMAKE_C_COMPILER_LAUNCHER ${_zk_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_zk_launcher})

# zk_memgate_heavy(<target> <megabytes>): the target's compiles each keep that much.
function(zk_memgate_heavy target mb)
  _zk_compile_launcher(_launcher ${mb})
  set_target_properties(${target} PROPERTIES C_COMPILER_LAUNCHER "${_launcher}" CXX_COMPILER_LAUNCHER "${_launcher}")
endfunction()
if(ZK_MEMGATE)
  set(CMAKE_C_LINKER_LAUNCHER ${ZK_MEMGATE_PROGRAM} --mb ${ZK_MEMGATE_LINK_MB})
  set(CMAKE_CXX_LINKER_LAUNCHER ${ZK_MEMGATE_PROGRAM} --mb ${ZK_MEMGATE_LINK_MB})
endif()
