# qv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Adds one GoogleTest executable and registers its cases with CTest, each run in the C
# locale, on Qt's offscreen platform, from the build folder of the test.
find_package(GTest REQUIRED)
include(GoogleTest)

function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    QV_CAVP_DIR="${QV_CAVP_DIR}")
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LC_ALL=C;QT_QPA_PLATFORM=offscreen")
endfunction()
