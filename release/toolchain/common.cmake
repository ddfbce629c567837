# Shared by the release toolchain files (x86_64.cmake, aarch64.cmake, and their -musl ones),
# which set VASKOR_RELEASE_ARCH first: zig's clang and libc++ for glibc 2.28 or musl (the
# wrappers beside this file), and the static dependencies that release/build-deps.sh built,
# whose prefix VASKOR_RELEASE_DEPS names. The environment's ZIG names the zig executable. zig
# links libc++ statically, so the module needs no C++ runtime of the system's.
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-ranlib CACHE FILEPATH "")
# Optimised as the developer build is (GCC's -O3, no frame pointers): zig's driver turns -O3
# into clang's -O2 and keeps a frame pointer in every function. -Xclang -O3 comes after zig's
# own -O2, so clang optimises at -O3; frame pointers are left out as GCC leaves them out. No
# debug information either (zig's driver adds it otherwise): the modules are stripped as they
# are linked, and writing it costs the build time.
set(CMAKE_CXX_FLAGS_INIT "-fomit-frame-pointer -g0")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Xclang -O3")
# Modules are stripped as they are linked: no strip of the host's reads an aarch64 file.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--strip-all")
# CMake's compiler checks build small programs with the toolchain too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VASKOR_RELEASE_DEPS)
# The dependencies are imported from VASKOR_RELEASE_DEPS once the project starts.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/release-deps.cmake)
set(VASKOR_RELEASE_BUILD ON)
