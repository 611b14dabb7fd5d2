# The codec and the cipher as libraries that other programs link (docs/library.md): static
# and position-independent, so that a consumer may build a shared object from them; the
# public headers; a CMake package (find_package(QuorvaneControlFile CONFIG) gives
# Quorvane::controlfile and Quorvane::encryption) with its version file; and a pkg-config
# file. All of it is the Development component, left out of a plain `cmake --install`, so
# that the programs' packages carry no development files:
#
#   cmake --install build --component Development --prefix <stage>
include(CMakePackageConfigHelpers)

set_target_properties(qv_encryption PROPERTIES POSITION_INDEPENDENT_CODE ON
                                               EXPORT_NAME encryption
                                               OUTPUT_NAME quorvane-encryption)
set_target_properties(qv_controlfile PROPERTIES POSITION_INDEPENDENT_CODE ON
                                                EXPORT_NAME controlfile
                                                OUTPUT_NAME quorvane-controlfile)

set(qv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaneControlFile)
install(TARGETS qv_encryption qv_controlfile EXPORT QuorvaneControlFileTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development EXCLUDE_FROM_ALL
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The public headers, and nothing else: the codec's, and the two it includes for the file
# error record that its reader fills and the text sink that its encoder writes to.
install(FILES quorvane/controlfile_subs.h quorvane/file_error.h quorvane/text_sink.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvane COMPONENT Development EXCLUDE_FROM_ALL)
# The cipher's header beside them, under the project's own folder: <quorvane/encryption/aes-api.h>
# claims no top-level include folder that another package could want too.
install(FILES encryption/aes-api.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvane/encryption COMPONENT Development
        EXCLUDE_FROM_ALL)
install(EXPORT QuorvaneControlFileTargets NAMESPACE Quorvane:: DESTINATION ${qv_cmake_dir}
        COMPONENT Development EXCLUDE_FROM_ALL)

configure_package_config_file(cmake/QuorvaneControlFileConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuorvaneControlFileConfig.cmake
                              INSTALL_DESTINATION ${qv_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneControlFileConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvaneControlFileConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorvaneControlFileConfigVersion.cmake
        DESTINATION ${qv_cmake_dir} COMPONENT Development EXCLUDE_FROM_ALL)
# The pkg-config file names the prefix installed into, known only when installing
# (`--prefix` may differ from the configured one): plain /usr paths, which pkg-config leaves
# out of the flags as the system's own.
set(qv_pc_prefix "@qv_pc_prefix@")
configure_file(cmake/quorvane-controlfile.pc.in ${PROJECT_BINARY_DIR}/quorvane-controlfile.pc.in
               @ONLY)
install(CODE "set(qv_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/quorvane-controlfile.pc.in\"
                 \"${PROJECT_BINARY_DIR}/quorvane-controlfile.pc\" @ONLY)"
        COMPONENT Development EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/quorvane-controlfile.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development EXCLUDE_FROM_ALL)
