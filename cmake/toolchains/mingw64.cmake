# Cross-building for Windows x86-64 with Debian's mingw-w64 (GCC, POSIX
# threads), the dependencies taken from the prefix scripts/windows/setup
# builds (VT_MINGW_PREFIX), every program linked statically so that it needs
# no runtime library beside it, and the programs run under wine through
# scripts/windows/run-exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VT_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VT_MINGW_TRIPLET}-windres)
set(CMAKE_ASM_COMPILER ${VT_MINGW_TRIPLET}-gcc-posix)

set(VT_MINGW_PREFIX "" CACHE PATH "Prefix holding the dependencies built for Windows")
if(VT_MINGW_PREFIX STREQUAL "" AND DEFINED ENV{VT_MINGW_PREFIX})
  set(VT_MINGW_PREFIX "$ENV{VT_MINGW_PREFIX}" CACHE PATH "" FORCE)
endif()
if(VT_MINGW_PREFIX STREQUAL "")
  message(FATAL_ERROR "VT_MINGW_PREFIX names no prefix: scripts/windows/setup --print-prefix prints it")
endif()
# Try-compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VT_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${VT_MINGW_PREFIX} /usr/${VT_MINGW_TRIPLET})
set(CMAKE_PREFIX_PATH ${VT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the deliverables carry no DLL of a dependency.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# A static libcrypto also needs the system's socket and certificate libraries.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config reads only the prefix's own files, with paths under it.
set(ENV{PKG_CONFIG_LIBDIR} "${VT_MINGW_PREFIX}/lib/pkgconfig:${VT_MINGW_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")
set(PKG_CONFIG_ARGN --static CACHE STRING "")

# The C and C++ runtimes and winpthreads linked in: an exe that misses a
# runtime DLL exits with 53 and says nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

get_filename_component(VT_TOOLCHAIN_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VT_TOOLCHAIN_ROOT}/scripts/windows/run-exe)
# Test discovery lists a program's tests when CTest runs it, not when it is
# linked: the build needs no wine, and the listing runs in the run's prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The prefix's headers are found as the system's are on Linux (header-only
# libraries such as tl-expected carry no package file to add them).
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${VT_MINGW_PREFIX}/include)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VT_MINGW_PREFIX}/include)

# GCC 12 for this target marked a function that writes through pointers it
# loads as free of memory effects, so calls to it were removed as dead: the
# grouped filter's state store vanished from the engine's dispatch in its
# unity batch, and grouped voices lost their filter state at every block's
# end. Either of the two interprocedural analyses that judge a function's
# memory effects made that judgement here; both are off for this target.
# Without them GCC's may-be-uninitialised warning misfires on moves of
# standard variants, optionals and vectors it used to see through; the
# Linux build, of the same sources, keeps that warning.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-modref -fno-ipa-pure-const -Wno-maybe-uninitialized")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-modref -fno-ipa-pure-const -Wno-maybe-uninitialized")
