// Paths of the build's programs and of the source tree's files, as the build hands them to a
// test. CMake gives each one relative to the test executable's folder (qv_test_paths in
// cmake/QvTest.cmake), so that a test's compiled objects are the same in every checkout and a
// compiler cache serves a second clone, another build folder or an unpacked source archive;
// here they are made whole again at run time.
#pragma once

#include <string>
#include <string_view>

namespace qvtest {

// The absolute path of `relative`, taken from the folder of the running test executable.
std::string BuildPath(std::string_view relative);

}  // namespace qvtest
