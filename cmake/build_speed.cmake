# What keeps the sanitizer build and its test run short.

# qm_unity_build(<target> SIZE <n> [BASE <folder>] [PREAMBLE <text>]
#                [EACH_BEFORE <text>] [EACH_AFTER <text>] [TOGETHER <names>...])
#
# Compiles the C++ sources of a target in units of up to n files each (a
# unity build): such files spend most of their compile time on the same
# headers and the same template code (GoogleTest, gRPC, protobuf, JSON, the
# standard library), which a unit compiles once for all its files. The files
# of a unit are one translation unit, so names of file scope (anonymous
# namespace, static) must differ between them; EACH_BEFORE and EACH_AFTER
# surround each file, with @ID@ replaced by a name made from the file's.
# The units name the files by their path in BASE (the source tree unless
# given), found through an include folder: the compile cache then serves
# every checkout alike, and __FILE__ is what the file compiled alone has.
# A file in several targets of one folder cannot be in a unit.
# TOGETHER names groups of files that compile into one unit of their own,
# each group its files' names joined by "+" ("a_test.cpp+b_test.cpp"): tests
# that instantiate the same gmock stubs generate all of their code once there
# instead of once per unit (two handler tests of one service: 134 s of
# compiler time apart, 76 s together).
function(qm_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SIZE;BASE;PREAMBLE;EACH_BEFORE;EACH_AFTER" "TOGETHER")
  if(NOT arg_BASE)
    set(arg_BASE ${CMAKE_SOURCE_DIR})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unit_dir ${binary_dir}/${target}.units)
  set(files)
  foreach(source ${sources})
    if(source MATCHES "\\.(cpp|cc)$" AND NOT source MATCHES "^\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND files ${path})
    endif()
  endforeach()
  set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)

  # A group's files go into a unit of their own, after the others.
  set(grouped)
  set(group_count 0)
  foreach(group ${arg_TOGETHER})
    math(EXPR group_count "${group_count} + 1")
    string(REPLACE "+" ";" names "${group}")
    set(group_${group_count})
    foreach(name ${names})
      set(found)
      foreach(path ${files})
        get_filename_component(base ${path} NAME)
        if(base STREQUAL name)
          set(found ${path})
        endif()
      endforeach()
      if(NOT found)
        message(FATAL_ERROR "qm_unity_build(${target}): ${name} is not one of its sources")
      endif()
      list(APPEND group_${group_count} ${found})
      list(APPEND grouped ${found})
    endforeach()
  endforeach()
  set(rest ${files})
  if(grouped)
    list(REMOVE_ITEM rest ${grouped})
  endif()

  # Else file i goes into unit i mod n, n = ceil(files / size): files listed
  # side by side (often alike in weight) go into different units.
  list(LENGTH rest count)
  math(EXPR unit_count "(${count} + ${arg_SIZE} - 1) / ${arg_SIZE}")
  math(EXPR all_units "${unit_count} + ${group_count}")
  set(units)
  foreach(unit RANGE 1 ${all_units})
    set(text_${unit})
  endforeach()
  macro(qm_unity_place unit path)
    file(RELATIVE_PATH rel ${arg_BASE} ${path})
    string(MAKE_C_IDENTIFIER ${rel} id)
    string(REPLACE "@ID@" ${id} before "${arg_EACH_BEFORE}")
    string(REPLACE "@ID@" ${id} after "${arg_EACH_AFTER}")
    string(APPEND text_${unit} "${before}#include \"${rel}\"\n${after}")
  endmacro()
  set(i 0)
  foreach(path ${rest})
    math(EXPR unit "${i} % ${unit_count} + 1")
    math(EXPR i "${i} + 1")
    qm_unity_place(${unit} ${path})
  endforeach()
  if(group_count GREATER 0)
    foreach(g RANGE 1 ${group_count})
      math(EXPR unit "${unit_count} + ${g}")
      foreach(path ${group_${g}})
        qm_unity_place(${unit} ${path})
      endforeach()
    endforeach()
  endif()
  foreach(unit RANGE 1 ${all_units})
    # Written only when it changes, so that configuring again compiles nothing.
    file(CONFIGURE OUTPUT ${unit_dir}/unit${unit}.cpp @ONLY CONTENT
      "// The unity build of ${target} (cmake/build_speed.cmake).\n${arg_PREAMBLE}${text_${unit}}")
    list(APPEND units ${unit_dir}/unit${unit}.cpp)
  endforeach()
  target_sources(${target} PRIVATE ${units})
  target_include_directories(${target} PRIVATE ${arg_BASE})
endfunction()

# qm_test_shards(<target> <n> [PROPERTIES <name> <value>...])
#
# A test binary runs as n CTest entries, <target>.shard<i>of<n>, each running
# one shard of its tests (GoogleTest's own sharding) in one process, rather
# than one process per test: an end-to-end binary then starts its sandbox
# once per shard. A failing shard's output ends with GoogleTest's list of the
# tests that failed; one test alone runs as the binary with --gtest_filter.
# PROPERTIES go to every shard.
function(qm_test_shards target shards)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PROPERTIES")
  foreach(i RANGE 1 ${shards})
    math(EXPR index "${i} - 1")
    set(name ${target}.shard${i}of${shards})
    add_test(NAME ${name} COMMAND ${target} --gtest_also_run_disabled_tests)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}" ${arg_PROPERTIES})
  endforeach()
endfunction()
