# One static library per folder; sources are picked up by glob so that new
# files need no edit here.
function(larkspan_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC larkspan_options ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE larkspan_options ${M_DEPS})
  endif()
endfunction()

# Seconds one test may take. The checker builds raise it (see the Makefile):
# a test property wins over ctest's --timeout, which only sets the default.
set(LARKSPAN_TEST_TIMEOUT 300 CACHE STRING "Seconds one test may take before it fails")

# One test executable per folder under tests/, each test a CTest case.
# NO_WINDOWS: the folder's tests run without the window system and link none.
# FAKES: the folder's tests use the fakes of the shop's services
# (larkspan_test_service_fakes, tests/CMakeLists.txt).
# ENGINE_TESTS: a test filter naming the folder's tests that start the browser
# kit's engine; they carry the label "engine", so that a checker run can treat
# them apart (see the Makefile).
# LONG_TESTS: a test filter naming the folder's tests that take many times
# longer than the rest (kill sweeps, files of a gibibyte). A fresh build has
# no record of test times, and ctest would start them wherever they stand in
# the list; given a cost, they start first, so a run never waits at its end
# for one begun late. Their limit is three times the others': on a machine
# busy with other builds they stretch most (a gibibyte written while other
# programs write theirs).
# LARKSPAN_TEST_FOLDERS, when set, limits the folders that get a test program
# (a checker build that needs only some).
set(LARKSPAN_TEST_FOLDERS "" CACHE STRING "The test folders to build; empty: all")

# The order of the whole-program runs below comes from the commit: a red
# order is red again on the next run of that commit, where a new order each
# run would make the same commit green, then red, naming a seed no later run
# used; the next commit brings another order. Set when the build is
# configured (make configures on every build); a source tree without its
# history takes a fixed order. The test framework takes seeds 1 to 99999.
find_package(Git QUIET)
set(whole_commit "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE whole_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE whole_git_failed ERROR_QUIET)
endif()
if(whole_commit MATCHES "^[0-9a-f]+$" AND NOT whole_git_failed)
  string(SUBSTRING "${whole_commit}" 0 7 whole_commit)
  math(EXPR LARKSPAN_WHOLE_SEED "0x${whole_commit} % 99999 + 1")
else()
  set(LARKSPAN_WHOLE_SEED 109)
endif()

function(larkspan_test_folder folder)
  cmake_parse_arguments(T "NO_WINDOWS;FAKES" "ENGINE_TESTS;LONG_TESTS" "DEPS" ${ARGN})
  if(LARKSPAN_TEST_FOLDERS AND NOT folder IN_LIST LARKSPAN_TEST_FOLDERS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target ${folder}_tests)
  add_executable(${target} ${srcs})
  if(T_NO_WINDOWS)
    set(main larkspan_test_main_base)
  else()
    set(main larkspan_test_main_windows)
  endif()
  # The fakes come before the libraries whose code they call.
  set(fakes "")
  if(T_FAKES)
    set(fakes larkspan_test_service_fakes)
  endif()
  target_link_libraries(${target} PRIVATE ${main} ${fakes} ${T_DEPS})
  target_precompile_headers(${target} REUSE_FROM ${main})
  set(environment
      "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
  set(apart "")
  if(T_ENGINE_TESTS)
    list(APPEND apart ${T_ENGINE_TESTS})
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${T_ENGINE_TESTS}"
      PROPERTIES ENVIRONMENT "${environment}" LABELS engine TIMEOUT ${LARKSPAN_TEST_TIMEOUT}
      DISCOVERY_TIMEOUT 60)
  endif()
  if(T_LONG_TESTS)
    list(APPEND apart ${T_LONG_TESTS})
    math(EXPR long_timeout "3 * ${LARKSPAN_TEST_TIMEOUT}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${T_LONG_TESTS}"
      PROPERTIES ENVIRONMENT "${environment}" COST 1000 TIMEOUT ${long_timeout}
      DISCOVERY_TIMEOUT 60)
  endif()
  set(others "")
  if(apart)
    list(JOIN apart ":" apart)
    set(others "-${apart}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${others}"
    PROPERTIES ENVIRONMENT "${environment}"
      # A hung test fails on its own instead of eating the whole run's time.
      TIMEOUT ${LARKSPAN_TEST_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  # The whole program once more in one process, its tests in the commit's
  # order (LARKSPAN_WHOLE_SEED): a test that leaves a thread, a window, a
  # hook, a host or a setting behind for the next one shows here (a failed
  # run prints the command that repeats its order). Not under a checker,
  # whose build runs every test on its own.
  if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    math(EXPR whole_timeout "6 * ${LARKSPAN_TEST_TIMEOUT}")
    add_test(NAME whole.${target} COMMAND ${target} --gtest_shuffle --gtest_random_seed=${LARKSPAN_WHOLE_SEED})
    set_tests_properties(whole.${target} PROPERTIES ENVIRONMENT "${environment}" LABELS whole COST 2000
                                                   TIMEOUT ${whole_timeout})
  endif()
endfunction()

# Every system library built so far, for executables that exercise all of them.
function(larkspan_all_libraries out)
  set(libs larkspan_runtime larkspan_runtime_base larkspan_foundation)
  foreach(dir store shell collect platform publish images shopscan)
    if(TARGET larkspan_${dir})
      list(APPEND libs larkspan_${dir})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
