# Cross-builds for arm64 with Debian's cross compiler against a sysroot of Debian's arm64 packages
# (scripts/test-arm64.sh unpacks them into one), and runs what it builds under qemu-user.
# -DORVANDEL_ARM64_SYSROOT=<folder> names the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# try_compile projects read this file again and need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANDEL_ARM64_SYSROOT)
if(NOT ORVANDEL_ARM64_SYSROOT)
  message(FATAL_ERROR "Set ORVANDEL_ARM64_SYSROOT to the folder the arm64 packages are unpacked in")
endif()
set(CMAKE_SYSROOT ${ORVANDEL_ARM64_SYSROOT})

# Libraries, headers and CMake packages come from the sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the sysroot's .pc files only and prefixes their paths with it.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test discovery and ctest run the arm64 programs through qemu, which finds the dynamic loader and
# the shared libraries in the sysroot. QEMU_CPU in the environment chooses the emulated processor.
find_program(ORVANDEL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANDEL_QEMU_AARCH64} -L ${CMAKE_SYSROOT})
