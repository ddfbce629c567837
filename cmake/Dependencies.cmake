# Third-party packages, all from Debian (see scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)

if(VASKOR_BUILD_MODULE)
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
find_package(CURL REQUIRED)
