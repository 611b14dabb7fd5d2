# qv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Adds one GoogleTest executable and registers its cases with CTest, each run in the C
# locale, on Qt's offscreen platform, from the build folder of the test; in a cross build
# through the emulator (wine), against a GoogleTest built from source. Its sources are
# compiled with GoogleTest's header and the standard headers most tests use precompiled once
# for the whole tree (qv_test_pch): parsing them took a sixth of the tree's compile time.
#
# qv_test_own_headers(<source...>)
# Compiles these test sources without the precompiled header (below, why some must).
#
# qv_test_paths(<name> <MACRO> <path> [<MACRO> <path>...])
# Gives the test <name> each path (a file of the build, $<TARGET_FILE:...> included, or of
# the source tree) as the string macro <MACRO>, relative to the test's own folder; the test
# makes it whole with qvtest::BuildPath (tests/support/build_path.h). No absolute path is
# compiled into a test, so that its objects are the same in every checkout and build folder,
# and a compiler cache serves them all.

# The discovery script keeps one value per property, so the C locale goes in ENVIRONMENT
# and the one platform-dependent variable in ENVIRONMENT_MODIFICATION.
set(QV_TEST_ENVIRONMENT QT_QPA_PLATFORM=set:offscreen)
set(QV_TEST_LOCALE C)
set(QV_DISCOVERY_TIMEOUT 5)
if(CMAKE_CROSSCOMPILING)
  # The target's GoogleTest is built here from the sources Debian ships (googletest).
  set(QV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its targets come with the names GTest::gtest and GTest::gtest_main.
  add_subdirectory(${QV_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Quiet wine: its diagnostics would bury the tests' own output.
  set(QV_TEST_ENVIRONMENT WINEDEBUG=set:-all)
  # Wine stores a Windows file name under the host's name for it, in the locale's character
  # set: the C locale with UTF-8, so that a name in any script has one.
  set(QV_TEST_LOCALE C.UTF-8)
  # Listing the tests may be the emulator's first start, which takes its time.
  set(QV_DISCOVERY_TIMEOUT 120)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The precompiled header the tests share; ccache keeps it like any object
# (cmake/compiler-cache.sh). A header is used only with the flags it was made with, so it is
# made for a program, position-independent like every test (as Qt makes the ones that link
# it); the program itself is never run.
add_executable(qv_test_pch ${PROJECT_SOURCE_DIR}/tests/support/pch_anchor.cpp)
target_link_libraries(qv_test_pch PRIVATE GTest::gtest GTest::gtest_main)
set_target_properties(qv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_precompile_headers(qv_test_pch PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <functional> <sstream> <string>
  <string_view> <thread> <vector>)

# qv_test_own_headers(<source...>)
# Compiles these test sources without the precompiled header: those of a test that links
# Qt Test (which compiles its users with -fPIC, not a program's -fPIE), and those in which
# GCC 12 reports a use of std::string's operator+ as out of bounds inside libstdc++ (a false
# positive, which it keeps quiet in a system header it parses, not in one precompiled).
function(qv_test_own_headers)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(${name} REUSE_FROM qv_test_pch)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${QV_DISCOVERY_TIMEOUT}
    PROPERTIES ENVIRONMENT "LC_ALL=${QV_TEST_LOCALE}" ENVIRONMENT_MODIFICATION "${QV_TEST_ENVIRONMENT}")
endfunction()

function(qv_test_paths name)
  set(definitions)
  while(ARGN)
    list(POP_FRONT ARGN macro path)
    list(APPEND definitions
         "${macro}=\"$<PATH:RELATIVE_PATH,${path},${CMAKE_CURRENT_BINARY_DIR}>\"")
  endwhile()
  target_compile_definitions(${name} PRIVATE ${definitions})
endfunction()
