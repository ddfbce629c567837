# The release build for x86-64 musl, for the musllinux wheels (see common.cmake): a cross build,
# since this machine's CPython cannot load a musl module. The module is compiled against the
# musl headers of the CPython that VASKOR_TARGET_PYTHON names, and the stub is taken from the
# x86-64 build (VASKOR_STUB_FROM).
set(VASKOR_RELEASE_ARCH x86_64-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
