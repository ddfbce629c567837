# The release build for x86-64 (see common.cmake). Built on an x86-64 machine, so not a cross
# build: the stub writer runs as it is.
set(VASKOR_RELEASE_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
