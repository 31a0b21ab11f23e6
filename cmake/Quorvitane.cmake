# quorvitane_library(<target> [FOLDERS <folders>...] [DEPS <targets>...])
# A static library of every .cpp/.ui/.qrc in the calling folder, or in the
# named folders below it; the top of the tree is its include root for
# dependants (#include "framework/stream/X.h"). A folder without sources
# fails the configure step.
function(quorvitane_library target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  quorvitane_glob_folders(sources "${ARG_FOLDERS}" cpp h ui qrc)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# quorvitane_glob_folders(<variable> <folders> <extensions>...)
# The files of the given extensions in each folder (relative to the calling
# folder; none: the calling folder itself). Fails when a folder is missing
# or holds none of them.
function(quorvitane_glob_folders variable folders)
  set(dirs)
  foreach(folder ${folders})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  if(NOT dirs)
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(found)
  foreach(dir ${dirs})
    set(patterns)
    foreach(extension ${ARGN})
      list(APPEND patterns ${dir}/*.${extension})
    endforeach()
    file(GLOB files CONFIGURE_DEPENDS ${patterns})
    if(NOT files)
      message(FATAL_ERROR "${dir} is missing or holds no sources")
    endif()
    list(APPEND found ${files})
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# quorvitane_test(<name> [DEPS <targets>...] [GUI] [DATA <folder>]
#                 [PROPERTIES <ctest properties>...])
# One test binary per area: every .cpp in the calling folder, which must
# hold some. QUORVITANE_TEST_DATA_DIR is the folder's data/ unless DATA names
# another folder (relative to the calling one), shared by several areas.
function(quorvitane_test name)
  cmake_parse_arguments(ARG "GUI" "DATA" "DEPS;PROPERTIES" ${ARGN})
  quorvitane_glob_folders(sources "" cpp h qrc)
  if(ARG_DATA)
    cmake_path(ABSOLUTE_PATH ARG_DATA BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      NORMALIZE OUTPUT_VARIABLE data)
    if(NOT IS_DIRECTORY ${data})
      message(FATAL_ERROR "${name}: the data folder ${data} is missing")
    endif()
  else()
    set(data ${CMAKE_CURRENT_SOURCE_DIR}/data)
  endif()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE quorvitane_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE quorvitane_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  # Absolute folders: tests run in a temporary working folder, and __FILE__
  # is relative when ccache rewrites paths below CCACHE_BASEDIR.
  target_compile_definitions(${name} PRIVATE
    QUORVITANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVITANE_TEST_DATA_DIR="${data}"
    QUORVITANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# quorvitane_forbid_links(TARGETS <targets>... FORBID <libraries>...)
# Fails the configure step when one of the targets links one of the
# libraries, itself or through anything it links, and names the chain.
# Call it once every target is defined.
function(quorvitane_forbid_links)
  cmake_parse_arguments(ARG "" "" "TARGETS;FORBID" ${ARGN})
  set(forbidden)
  foreach(library ${ARG_FORBID})
    list(APPEND forbidden ${library})
    get_target_property(real ${library} ALIASED_TARGET)
    if(real)
      list(APPEND forbidden ${real})
    endif()
  endforeach()
  foreach(target ${ARG_TARGETS})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "quorvitane_forbid_links: there is no target ${target}")
    endif()
    set(seen)
    set(pending ${target})
    set(chain_${target}_${target} ${target})
    while(pending)
      list(POP_FRONT pending item)
      if(item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      if(item IN_LIST forbidden)
        string(REPLACE ";" " -> " chain "${chain_${target}_${item}}")
        message(FATAL_ERROR "${target} must not link ${item}, but does: ${chain}")
      endif()
      set(links)
      get_target_property(imported ${item} IMPORTED)
      get_target_property(type ${item} TYPE)
      if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(own ${item} LINK_LIBRARIES)
        if(own)
          list(APPEND links ${own})
        endif()
      endif()
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND links ${interface})
      endif()
      foreach(link ${links})
        # static libraries list their private dependencies as $<LINK_ONLY:x>
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(TARGET ${link} AND NOT link IN_LIST seen)
          if(NOT DEFINED chain_${target}_${link})
            set(chain_${target}_${link} ${chain_${target}_${item}} ${link})
          endif()
          list(APPEND pending ${link})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
