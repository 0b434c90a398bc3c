# vorn_discover_tests(TARGET SECONDS [SLOW FILTER SLOW_SECONDS] [PREFIX PREFIX])
# The GoogleTest cases of TARGET, each with a timeout: SECONDS, or
# SLOW_SECONDS for the cases the GoogleTest filter FILTER names. The
# figures are for the plain build, about three times what its slowest case
# takes here; the sanitizer builds run slower and scale them. A case that
# hangs fails at its timeout, not at CTest's default of 25 minutes.
include(GoogleTest)
if(VORN_SANITIZE OR VORN_TSAN)
  set(VORN_TEST_SLOWDOWN 4)
else()
  set(VORN_TEST_SLOWDOWN 1)
endif()

function(vorn_discover_tests target seconds)
  cmake_parse_arguments(arg "" "SLOW;SLOW_SECONDS;PREFIX" "" ${ARGN})
  math(EXPR timeout "${seconds} * ${VORN_TEST_SLOWDOWN}")
  set(prefix "")
  if(arg_PREFIX)
    set(prefix TEST_PREFIX ${arg_PREFIX})
  endif()
  if(arg_SLOW)
    math(EXPR slow_timeout "${arg_SLOW_SECONDS} * ${VORN_TEST_SLOWDOWN}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${prefix} TEST_FILTER "${arg_SLOW}"
                         PROPERTIES TIMEOUT ${slow_timeout})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${prefix} TEST_FILTER "-${arg_SLOW}"
                         PROPERTIES TIMEOUT ${timeout})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${prefix} PROPERTIES TIMEOUT ${timeout})
  endif()
endfunction()
