# The engine as an installable package: `cmake --install` puts the engine's
# libraries (static, or shared with BUILD_SHARED_LIBS=ON), its public headers
# under include/za/, zaunzip with its manual page, a CMake package
# (find_package(ZAArchiver) -> ZA::archiver and the layers below it) and a
# pkg-config file (zaarchiver.pc).
include(CMakePackageConfigHelpers)

# The version header, for the tools and for users of the installed package.
set(ZA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ZAVersion.h.in
  ${ZA_GENERATED_DIR}/archiver/ZAVersion.h @ONLY)
target_include_directories(za_core PUBLIC $<BUILD_INTERFACE:${ZA_GENERATED_DIR}>)

# The library layers, highest first, with their names in the package.
set(ZA_PACKAGE_LIBRARIES archiver zip core crypto zlib platform)
foreach(layer ${ZA_PACKAGE_LIBRARIES})
  set_target_properties(za_${layer} PROPERTIES EXPORT_NAME ${layer})
  add_library(ZA::${layer} ALIAS za_${layer})
endforeach()
# Installed headers include each other as "layer/Header.h" below include/za;
# users may also write <za/layer/Header.h>.
target_include_directories(za_platform PUBLIC
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/za>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The public headers: the archive object and every header it includes, plus
# the platform services a caller needs (paths, code pages, the dialogs
# backend). Everything else (directory manager, records, ciphers, the
# pipeline's helpers) stays private: no public header includes it.
set(ZA_PUBLIC_HEADERS
  archiver/ZipArchiver.h core/ZAExcept.h archiver/ZAFailure.h core/ZAConst.h archiver/ZAStrFunc.h
  core/ZATypes.h archiver/ZAPipelineHost.h core/ZANativeErrors.h
  zip/ZAArchiverHost.h zip/ZAVolume.h
  platform/CodePage.h platform/Component.h platform/Dialogs.h platform/Exception.h
  platform/Files.h platform/Format.h platform/Path.h platform/Stream.h)
foreach(header ${ZA_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/za/${folder} COMPONENT Development)
endforeach()
install(FILES ${ZA_GENERATED_DIR}/archiver/ZAVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/za/archiver COMPONENT Development)

set(ZA_PACKAGE_TARGETS)
foreach(layer ${ZA_PACKAGE_LIBRARIES})
  list(APPEND ZA_PACKAGE_TARGETS za_${layer})
endforeach()
install(TARGETS ${ZA_PACKAGE_TARGETS} EXPORT ZAArchiverTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

set(ZA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZAArchiver)
install(EXPORT ZAArchiverTargets NAMESPACE ZA:: DESTINATION ${ZA_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZAArchiverConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZAArchiverConfig.cmake INSTALL_DESTINATION ${ZA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZAArchiverConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZAArchiverConfig.cmake
  ${PROJECT_BINARY_DIR}/ZAArchiverConfigVersion.cmake
  DESTINATION ${ZA_CMAKE_DIR} COMPONENT Development)

# pkg-config: relocatable (the prefix is found from the .pc file's folder).
# Static libraries need zlib (and ISA-L where the inflater uses it) on every
# link line, shared ones only their own.
file(RELATIVE_PATH ZA_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZA_PC_PREFIX_FROM_PCDIR "${ZA_PC_PREFIX_FROM_PCDIR}")
if(BUILD_SHARED_LIBS)
  set(ZA_PC_REQUIRES_SUFFIX ".private")
else()
  set(ZA_PC_REQUIRES_SUFFIX "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zaarchiver.pc.in
  ${PROJECT_BINARY_DIR}/zaarchiver.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zaarchiver.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
