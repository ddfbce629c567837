# Third-party packages, all from Debian (see scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)

if(VASKOR_BUILD_MODULE)
  # The module is built for CPython 3.11 to 3.15: Python_EXECUTABLE when given (the Makefile and
  # pip always give it), else the newest of those found.
  set(VASKOR_PYTHON_OLDEST 3.11)
  set(VASKOR_PYTHON_NEWEST 3.15)
  if(NOT Python_EXECUTABLE)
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
