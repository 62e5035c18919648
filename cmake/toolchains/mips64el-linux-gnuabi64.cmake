# Cross build for mips64el with Debian's cross compiler (g++-mips64el-linux-gnuabi64), against
# the sysroot that scripts/mips64el-sysroot makes. Programs built here run under qemu-user, with
# the sysroot as their root for the libraries: tests, test discovery and any build-time run.
# XVPALM_MIPS64EL_SYSROOT (environment) moves the sysroot, as it does for the script.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips64)

set(XVPALM_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(CMAKE_C_COMPILER ${XVPALM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${XVPALM_CROSS_TRIPLET}-g++)

# The environment reaches try_compile projects too, which read this file again.
if(DEFINED ENV{XVPALM_MIPS64EL_SYSROOT})
  set(XVPALM_MIPS64EL_SYSROOT "$ENV{XVPALM_MIPS64EL_SYSROOT}")
else()
  get_filename_component(XVPALM_MIPS64EL_SYSROOT
    "${CMAKE_CURRENT_LIST_DIR}/../../build-mips64el-sysroot" ABSOLUTE)
endif()
if(NOT EXISTS "${XVPALM_MIPS64EL_SYSROOT}/lib64/ld.so.1")
  message(FATAL_ERROR "No mips64el sysroot in ${XVPALM_MIPS64EL_SYSROOT}: run scripts/mips64el-sysroot")
endif()

set(CMAKE_SYSROOT "${XVPALM_MIPS64EL_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE ${XVPALM_CROSS_TRIPLET})
# Headers, libraries and CMake packages from the sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(XVPALM_QEMU_MIPS64EL qemu-mips64el-static NO_CMAKE_FIND_ROOT_PATH)
if(NOT XVPALM_QEMU_MIPS64EL)
  message(FATAL_ERROR "qemu-mips64el-static not found (Debian: qemu-user-static)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${XVPALM_QEMU_MIPS64EL};-L;${XVPALM_MIPS64EL_SYSROOT}")

# Qt's CMake packages in the sysroot name mips64el moc, uic and rcc: the host's run instead.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/host-qt5-tools.cmake")
