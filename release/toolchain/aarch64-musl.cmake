# The release build for ARM64 musl, for the musllinux wheels (see common.cmake): a cross build
# like aarch64.cmake's, against the musl headers of the CPython that VASKOR_TARGET_PYTHON names,
# with the stub of the x86-64 build (VASKOR_STUB_FROM).
set(VASKOR_RELEASE_ARCH aarch64-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
