# The release build for ARM64 (see common.cmake), cross-built on an x86-64 machine: the module
# is compiled against the aarch64 headers of the CPython that VASKOR_TARGET_PYTHON names, and
# the stub, which is the same on every architecture, is taken from the x86-64 build
# (VASKOR_STUB_FROM).
set(VASKOR_RELEASE_ARCH aarch64)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
