# What keeps the sanitizer build and its test run short.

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
