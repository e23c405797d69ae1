# What keeps the sanitizer build and its test run short.

# The headers most files of a kind include, for precompiling.
set(QM_PCH_STD <string> <vector> <map> <memory> <functional> <optional> <chrono>
  <sstream> <iostream>)
set(QM_PCH_RPC <grpcpp/grpcpp.h> <google/protobuf/message.h> <nlohmann/json.hpp>)
set(QM_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

option(QM_UNITY "Compile each folder of a heavy target as one unit" ON)

# qm_compile_units(<target> [UNITS] PRECOMPILE <header>...)
#
# Most of a heavy target's compile time is the same headers (gRPC, protobuf,
# GoogleTest, JSON, the standard library): they are precompiled once per
# target. With UNITS, CMake's own unity build also compiles the files of one
# folder of the target together (UNITY_BUILD_MODE GROUP), so that their
# template code is generated once; a new file then joins only its own
# folder's unit, and names of file scope (anonymous namespace, static) must
# differ within a folder of one target, as in any unity build. Generated
# code (protobuf's file-local tables share their names) takes no UNITS.
function(qm_compile_units target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNITS" "" "PRECOMPILE")
  target_precompile_headers(${target} PRIVATE ${arg_PRECOMPILE})
  if(NOT arg_UNITS OR NOT QM_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(source ${sources})
    if(source MATCHES "\\.(cpp|cc)$" AND NOT source MATCHES "^\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_filename_component(folder ${path} DIRECTORY)
      string(MAKE_C_IDENTIFIER "${folder}" group)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endif()
  endforeach()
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
