# Third-party packages, all from Debian (see scripts/install-deps.sh). The release build
# (release/toolchain) brings its own static ones as imported targets of the same names.
find_package(Threads REQUIRED)
if(NOT TARGET OpenSSL::SSL)
  find_package(OpenSSL 3 REQUIRED)
endif()
find_package(PkgConfig REQUIRED)

# A CPython's headers and build settings under PREFIX (include/pythonX.Y, and
# lib/pythonX.Y/config-X.Y-*/Makefile), as an installed CPython or Debian's libpythonX.Y-dev
# lays them out: an interface target `target` with its headers, and the SOABI in `soabi_var`.
function(vaskor_python_headers minor prefix target soabi_var)
  set(include_dir ${prefix}/include/python3.${minor})
  file(GLOB settings ${prefix}/lib/python3.${minor}/config-3.${minor}*/Makefile)
  if(NOT EXISTS ${include_dir}/Python.h OR NOT settings)
    message(FATAL_ERROR "no CPython 3.${minor} headers and build settings under ${prefix}")
  endif()
  list(GET settings 0 settings)
  file(STRINGS ${settings} soabi REGEX "^SOABI=")
  string(REGEX REPLACE "^SOABI=[ \t]*" "" soabi "${soabi}")
  if(NOT soabi MATCHES "^cpython-3${minor}")
    message(FATAL_ERROR "${settings} gives no SOABI of CPython 3.${minor}")
  endif()
  # Debian's multiarch layout keeps pyconfig.h under include/<triplet>/python3.X.
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir} ${prefix}/include)
  set(${soabi_var} ${soabi} PARENT_SCOPE)
endfunction()

# X.Y=PREFIX: the minor version and the prefix, into minor_var and prefix_var.
function(vaskor_parse_python_entry entry setting minor_var prefix_var)
  if(NOT entry MATCHES "^3\\.([0-9]+)=(.+)$")
    message(FATAL_ERROR "${setting}: '${entry}' is not X.Y=PREFIX")
  endif()
  if("3.${CMAKE_MATCH_1}" VERSION_LESS VASKOR_PYTHON_OLDEST)
    message(FATAL_ERROR "${setting}: vaskor_core needs CPython ${VASKOR_PYTHON_OLDEST} or newer, not 3.${CMAKE_MATCH_1}")
  endif()
  set(${minor_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

set(VASKOR_TARGET_PYTHON "" CACHE STRING
    "Cross builds: X.Y=PREFIX, the target's CPython headers to build the module against, in place of the interpreter's")
if(VASKOR_BUILD_MODULE AND VASKOR_TARGET_PYTHON)
  # A cross build compiles the module against the target's headers; the interpreter that runs
  # the build (pip's) is of another architecture, and only names the wheel's version.
  set(VASKOR_PYTHON_OLDEST 3.11)
  vaskor_parse_python_entry("${VASKOR_TARGET_PYTHON}" VASKOR_TARGET_PYTHON _vaskor_minor _vaskor_prefix)
  vaskor_python_headers(${_vaskor_minor} ${_vaskor_prefix} vaskor_python_target_headers Python_SOABI)
elseif(VASKOR_BUILD_MODULE)
  # The module is built for CPython 3.11 to 3.15: Python_EXECUTABLE when given (the Makefile and
  # pip always give it), else the newest of those found.
  set(VASKOR_PYTHON_OLDEST 3.11)
  set(VASKOR_PYTHON_NEWEST 3.15)
  if(Python_EXECUTABLE)
    # A virtual environment made anew keeps its path but may run another version: FindPython's
    # cached findings about the one before (headers, ABI tag) are then dropped.
    execute_process(COMMAND ${Python_EXECUTABLE} -c "import sys; print(sys.version)"
                    OUTPUT_VARIABLE _vaskor_python_identity OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(DEFINED CACHE{VASKOR_PYTHON_IDENTITY} AND NOT VASKOR_PYTHON_IDENTITY STREQUAL _vaskor_python_identity)
      get_cmake_property(_vaskor_cached CACHE_VARIABLES)
      foreach(_vaskor_variable IN LISTS _vaskor_cached)
        if(_vaskor_variable MATCHES "^_Python_")
          unset(${_vaskor_variable} CACHE)
        endif()
      endforeach()
    endif()
    set(VASKOR_PYTHON_IDENTITY "${_vaskor_python_identity}" CACHE INTERNAL "the interpreter FindPython last read")
  else()
    set(Python_FIND_STRATEGY VERSION)
    find_package(Python ${VASKOR_PYTHON_OLDEST}...<3.16 COMPONENTS Interpreter)
  endif()
  find_package(Python COMPONENTS Interpreter Development.Module Development.Embed REQUIRED)
  if(Python_VERSION VERSION_LESS VASKOR_PYTHON_OLDEST OR NOT Python_INTERPRETER_ID STREQUAL "Python")
    message(FATAL_ERROR "vaskor_core needs CPython ${VASKOR_PYTHON_OLDEST} or newer; found "
                        "${Python_INTERPRETER_ID} ${Python_VERSION} at ${Python_EXECUTABLE}. Name another "
                        "interpreter with PYTHON=... (make) or -DPython_EXECUTABLE=... (cmake).")
  endif()
  if("${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}" VERSION_GREATER VASKOR_PYTHON_NEWEST)
    message(WARNING "CPython ${Python_VERSION} is newer than the versions vaskor_core is tested with "
                    "(${VASKOR_PYTHON_OLDEST} to ${VASKOR_PYTHON_NEWEST}); building for it anyway.")
  endif()
endif()
if(NOT TARGET CURL::libcurl)
  find_package(CURL REQUIRED)
endif()
