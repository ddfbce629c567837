# Shared by the release toolchain files (x86_64.cmake, aarch64.cmake, and their -musl ones),
# which set VASKOR_RELEASE_ARCH first: zig's clang and libc++ for glibc 2.28 or musl (the
# wrappers beside this file), and the static dependencies that release/build-deps.sh built,
# whose prefix VASKOR_RELEASE_DEPS names. The environment's ZIG names the zig executable. zig
# links libc++ statically, so the module needs no C++ runtime of the system's.
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/${VASKOR_RELEASE_ARCH}-ranlib CACHE FILEPATH "")
# Modules are stripped as they are linked: no strip of the host's reads an aarch64 file.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--strip-all")
# CMake's compiler checks build small programs with the toolchain too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VASKOR_RELEASE_DEPS)
# The dependencies are imported from VASKOR_RELEASE_DEPS once the project starts.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/release-deps.cmake)
set(VASKOR_RELEASE_BUILD ON)
