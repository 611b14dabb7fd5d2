# The fuzz targets' entry functions (LLVMFuzzerTestOneInput), one object library each, so
# that the same code links into a libFuzzer executable (fuzz/CMakeLists.txt) and into the
# replay test of the ordinary build (tests/fuzz_regressions/). Included from both places;
# the libraries are made once.
set(QV_FUZZ_TARGETS reader decoder roundtrip cipher hexscan)

foreach(name IN LISTS QV_FUZZ_TARGETS)
  if(NOT TARGET qv_fuzz_${name})
    add_library(qv_fuzz_${name} OBJECT ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
    target_include_directories(qv_fuzz_${name} PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(qv_fuzz_${name} PUBLIC qv_core)
  endif()
endforeach()
