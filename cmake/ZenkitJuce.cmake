# JUCE from the Debian package, with the tree's changes to it. find_package(JUCE) would register
# every packaged module, and a patched copy of the same name would clash, so the package's CMake
# support is included by hand and only the copies are registered.
find_path(ZK_JUCE_MODULES_DIR juce_core/juce_core.h
  PATHS /usr/share/juce/modules
  PATH_SUFFIXES share/juce/modules
  DOC "The packaged JUCE modules (juce-modules-source-data)")
find_file(ZK_JUCE_MODULE_SUPPORT JUCEModuleSupport.cmake
  PATH_SUFFIXES cmake/JUCE-7.0.5 lib/cmake/JUCE-7.0.5 lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5
  DOC "JUCE's module support from the package")
find_file(ZK_JUCE_UTILS JUCEUtils.cmake
  PATH_SUFFIXES cmake/JUCE-7.0.5 lib/cmake/JUCE-7.0.5 lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5
  DOC "JUCE's CMake utilities from the package")
if(NOT ZK_JUCE_MODULES_DIR OR NOT ZK_JUCE_MODULE_SUPPORT OR NOT ZK_JUCE_UTILS)
  message(FATAL_ERROR "JUCE 7.0.5 not found: install juce-modules-source")
endif()
find_program(ZK_PATCH_PROGRAM patch REQUIRED)
# The packaged modules' version goes into the patch stamp: an upgraded package gets the series
# applied afresh (and a patch that no longer fits fails the configure) instead of the old copy
# living on.
if(NOT DEFINED ZK_JUCE_PACKAGE_VERSION)
  find_program(ZK_DPKG_QUERY dpkg-query)
  set(_zk_juce_version "")
  if(ZK_DPKG_QUERY)
    execute_process(COMMAND ${ZK_DPKG_QUERY} -W "-f=\${Version}" juce-modules-source-data
      OUTPUT_VARIABLE _zk_juce_version ERROR_QUIET RESULT_VARIABLE _zk_dpkg_rc)
    if(NOT _zk_dpkg_rc EQUAL 0)
      set(_zk_juce_version "")
    endif()
  endif()
  if(_zk_juce_version STREQUAL "")
    # Not installed through dpkg: the modules' own version line stands in.
    file(STRINGS ${ZK_JUCE_MODULES_DIR}/juce_core/juce_core.h _zk_juce_version REGEX "^ *version:")
  endif()
  string(STRIP "${_zk_juce_version}" _zk_juce_version)
  set(ZK_JUCE_PACKAGE_VERSION "${_zk_juce_version}" CACHE STRING "The packaged JUCE modules' version, part of the patch stamp")
endif()
# At file scope: they set the variables that juce_add_module reads later.
include(${ZK_JUCE_MODULE_SUPPORT})
include(${ZK_JUCE_UTILS})

# zk_juce_patched_modules(DESTINATION <dir> PATCHES <dir> MODULES <name>...)
# Copies the named packaged modules to <dir>, applies <patches>/*.patch in name order and
# registers each copy with juce_add_module. A stamp holds the hash of the packaged modules'
# version, the module list and every patch: while it matches nothing is copied, so the copies
# keep their times and JUCE is not rebuilt; when it differs the copy is made again from scratch
# (patch --forward refuses a copy that is already patched). Patches apply exactly (no fuzz): a
# hunk whose context moved is a patch to look at again, not one to place near by.
function(zk_juce_patched_modules)
  cmake_parse_arguments(PARSE_ARGV 0 _zk "" "DESTINATION;PATCHES" "MODULES")
  if(NOT _zk_DESTINATION OR NOT _zk_PATCHES OR NOT _zk_MODULES)
    message(FATAL_ERROR "zk_juce_patched_modules needs DESTINATION, PATCHES and MODULES")
  endif()

  file(GLOB _patches CONFIGURE_DEPENDS ${_zk_PATCHES}/*.patch)
  list(SORT _patches)
  set(_hash_input "package ${ZK_JUCE_PACKAGE_VERSION}\nmodules ${_zk_MODULES}\n")
  foreach(_p ${_patches})
    file(SHA256 ${_p} _h)
    get_filename_component(_name ${_p} NAME)
    string(APPEND _hash_input "${_name} ${_h}\n")
  endforeach()
  string(SHA256 _stamp_value "${_hash_input}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_patches})

  set(_stamp ${_zk_DESTINATION}/.zk-stamp)
  set(_old_stamp "")
  if(EXISTS ${_stamp})
    file(READ ${_stamp} _old_stamp)
  endif()
  if(NOT _old_stamp STREQUAL _stamp_value)
    file(REMOVE_RECURSE ${_zk_DESTINATION})
    file(MAKE_DIRECTORY ${_zk_DESTINATION})
    foreach(_m ${_zk_MODULES})
      if(NOT IS_DIRECTORY ${ZK_JUCE_MODULES_DIR}/${_m})
        message(FATAL_ERROR "JUCE module ${_m} is not in ${ZK_JUCE_MODULES_DIR}")
      endif()
      file(COPY ${ZK_JUCE_MODULES_DIR}/${_m} DESTINATION ${_zk_DESTINATION})
    endforeach()
    foreach(_p ${_patches})
      execute_process(
        COMMAND ${ZK_PATCH_PROGRAM} -p1 --forward --batch --fuzz=0 -i ${_p}
        WORKING_DIRECTORY ${_zk_DESTINATION}
        RESULT_VARIABLE _rc
        OUTPUT_VARIABLE _out
        ERROR_VARIABLE _out)
      if(NOT _rc EQUAL 0)
        # Half a series is no copy to build on: the next configure starts afresh.
        file(REMOVE_RECURSE ${_zk_DESTINATION})
        get_filename_component(_name ${_p} NAME)
        message(FATAL_ERROR "JUCE patch ${_name} does not apply:\n${_out}")
      endif()
    endforeach()
    file(WRITE ${_stamp} "${_stamp_value}")
    list(LENGTH _patches _count)
    message(STATUS "JUCE ${ZK_JUCE_PACKAGE_VERSION} modules copied to ${_zk_DESTINATION}, ${_count} patches applied")
  endif()

  foreach(_m ${_zk_MODULES})
    juce_add_module(${_zk_DESTINATION}/${_m} ALIAS_NAMESPACE juce)
  endforeach()
endfunction()

# juceaide generates the application targets' files; the package installs it beside its CMake files.
if(NOT TARGET juce::juceaide)
  find_program(ZK_JUCEAIDE juceaide PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/juce NO_DEFAULT_PATH REQUIRED)
  add_executable(juce::juceaide IMPORTED)
  set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION ${ZK_JUCEAIDE})
endif()
