# Most sources include the same heavy headers: the JSON library, the test
# framework and a dozen standard ones. Parsing them takes most of a source's
# compile time, so each target of several sources parses them once, into a
# precompiled header, instead of once per source. With g++ only (the fuzz
# build's clang refuses a precompiled header made with other options).
# Off by default where a compiler cache is configured: it keeps whole objects,
# which serve rebuilds better than a precompiled header it cannot see through.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(kelm_pch_default OFF)
else()
  set(kelm_pch_default ON)
endif()
option(KELM_PCH "Precompile the headers most sources include" ${kelm_pch_default})

set(kelm_pch_standard <algorithm> <expected> <filesystem> <functional> <map> <memory> <optional>
                      <string> <string_view> <vector>)

# Whether `target` links `wanted`, directly or through the project's own
# libraries: the result goes into `out`.
function(kelm_links target wanted out)
  set(todo ${target})
  set(seen)
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    if(wanted IN_LIST links)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    list(APPEND todo ${links})
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Every target below `dir`.
function(kelm_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kelm_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives each compiled target of three or more C++ sources its precompiled
# header: the standard headers, the JSON library where the target can reach
# it and the test framework in the test programs.
function(kelm_precompile_headers)
  if(NOT KELM_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  kelm_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 3)
      continue()
    endif()
    set(headers ${kelm_pch_standard})
    kelm_links(${target} nlohmann_json::nlohmann_json json)
    if(json)
      list(APPEND headers <nlohmann/json.hpp>)
    endif()
    kelm_links(${target} GTest::gtest gtest)
    if(gtest)
      list(APPEND headers <gmock/gmock.h> <gtest/gtest.h>)
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
