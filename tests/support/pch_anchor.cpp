// Compiled only so that the tests' precompiled header (cmake/QvTest.cmake) has a target to
// be made for.
