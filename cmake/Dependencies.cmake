# Third-party packages, all from Debian (see scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)

if(VASKOR_BUILD_MODULE)
  # The module is built for CPython 3.13 only.
  if(NOT Python_EXECUTABLE)
    find_program(_vaskor_py313 python3.13)
    if(NOT _vaskor_py313)
      file(GLOB _vaskor_pyenv_py313 "$ENV{HOME}/.pyenv/versions/3.13*/bin/python3.13")
      list(SORT _vaskor_pyenv_py313)
      list(GET _vaskor_pyenv_py313 -1 _vaskor_py313)
    endif()
    if(_vaskor_py313)
      set(Python_EXECUTABLE ${_vaskor_py313})
    endif()
  endif()
  find_package(Python COMPONENTS Interpreter Development.Module REQUIRED)
  if(NOT Python_VERSION_MAJOR EQUAL 3 OR NOT Python_VERSION_MINOR EQUAL 13)
    message(FATAL_ERROR "vaskor_core is built for CPython 3.13 only; found Python ${Python_VERSION} at "
                        "${Python_EXECUTABLE}. Put python3.13 on PATH or install it under ~/.pyenv/versions/3.13*.")
  endif()
endif()
