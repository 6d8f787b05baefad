# What `cmake --install` lays out for a host: the public headers with the platform layer's beside them, the module and
# the platform library, and a package from which `find_package(voxtra)` makes the targets voxtra::voxtra (the module,
# which brings the platform along) and voxtra::platform.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VOXTRA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/voxtra)

# The host implements the platform layer's interfaces and uses its task thread and packet pool, so its headers go
# beside the public ones, in the folders that their includes name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/audiosdk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

set_target_properties(voxtra_platform PROPERTIES EXPORT_NAME platform)
install(TARGETS voxtra voxtra_platform EXPORT voxtraTargets
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT voxtraTargets NAMESPACE voxtra:: DESTINATION ${VOXTRA_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/voxtraConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/voxtraConfig.cmake INSTALL_DESTINATION ${VOXTRA_INSTALL_CMAKEDIR})
# A host that asks for a version takes any later one of the same major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/voxtraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/voxtraConfig.cmake ${PROJECT_BINARY_DIR}/voxtraConfigVersion.cmake
        DESTINATION ${VOXTRA_INSTALL_CMAKEDIR})
