# One way to register a test: with the environment every test runs in. A run of ctest works in a
# scratch folder of its own in the build tree (TMPDIR, which GoogleTest's TempDir reads too), made
# before the first test and removed after the last, so that the tests leave nothing in /tmp.
include_guard(GLOBAL)
include(GoogleTest)

set(ELTA_TEST_SCRATCH ${PROJECT_BINARY_DIR}/test-scratch)

# The environment of every test, on top of its own (ENVIRONMENT, which its registration may set).
set(ELTA_TEST_PROPERTIES FIXTURES_REQUIRED elta_scratch ENVIRONMENT_MODIFICATION "TMPDIR=set:${ELTA_TEST_SCRATCH}")

# elta_add_test(<name> COMMAND <command> [<arg>...] [PROPERTIES <property> <value>...])
function(elta_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;PROPERTIES")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES} ${ELTA_TEST_PROPERTIES})
endfunction()

# elta_discover_tests(<target> [PROPERTIES <property> <value>...]): the GoogleTest tests of target, one
# test each.
function(elta_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES} ${ELTA_TEST_PROPERTIES})
endfunction()

# The scratch folder's making and removal, once for the tree.
function(elta_test_scratch)
  add_test(NAME scratch.make COMMAND ${CMAKE_COMMAND} -E make_directory ${ELTA_TEST_SCRATCH})
  add_test(NAME scratch.remove COMMAND ${CMAKE_COMMAND} -E rm -rf ${ELTA_TEST_SCRATCH})
  set_tests_properties(scratch.make PROPERTIES FIXTURES_SETUP elta_scratch)
  set_tests_properties(scratch.remove PROPERTIES FIXTURES_CLEANUP elta_scratch)
endfunction()
