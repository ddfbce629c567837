# Imported targets for the static libraries that release/build-deps.sh built into
# VASKOR_RELEASE_DEPS, under the names the project's find_package calls would give. Included
# by the release toolchain once project() has started.
if(NOT VASKOR_RELEASE_DEPS OR NOT EXISTS ${VASKOR_RELEASE_DEPS}/lib/libcurl.a)
  message(FATAL_ERROR "VASKOR_RELEASE_DEPS must name the prefix that release/build-deps.sh printed")
endif()
set(_deps ${VASKOR_RELEASE_DEPS})

function(vaskor_release_import name library)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${_deps}/lib/${library}
                                           INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include
                                           INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

vaskor_release_import(OpenSSL::Crypto libcrypto.a -pthread dl)
vaskor_release_import(OpenSSL::SSL libssl.a OpenSSL::Crypto)
vaskor_release_import(CURL::libcurl libcurl.a OpenSSL::SSL)
vaskor_release_import(vaskor_pgcommon libpgcommon_shlib.a)
vaskor_release_import(vaskor_pgport libpgport_shlib.a)
vaskor_release_import(PostgreSQL::PostgreSQL libpq.a vaskor_pgcommon vaskor_pgport vaskor_pgcommon OpenSSL::SSL)
vaskor_release_import(simdjson::simdjson libsimdjson.a)
# OpenSSL is the module's own copy: it reads no host openssl.cnf (ca_store_search.cpp).
add_compile_definitions(VASKOR_PRIVATE_OPENSSL)
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)

# Paths of this machine's folders stay out of the modules (assertion and exception texts of
# the sources and the Boost headers name files relative to them).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${_deps}/include/=)
# The musl modules allocate through mimalloc (src/pybridge/module_allocator.cpp).
if(VASKOR_RELEASE_ARCH MATCHES "-musl$")
  vaskor_release_import(vaskor_mimalloc libmimalloc.a -pthread)
endif()

# The bill of materials of the libraries above (release/sbom.py), with the module's version, in
# the wheel's .dist-info/sboms/ (PEP 770), where scanners of an environment look.
if(NOT EXISTS ${_deps}/share/sbom.cdx.json.in)
  message(FATAL_ERROR "${_deps} has no bill of materials (share/sbom.cdx.json.in)")
endif()
set(VASKOR_VERSION ${PROJECT_VERSION})
configure_file(${_deps}/share/sbom.cdx.json.in ${PROJECT_BINARY_DIR}/sboms/vaskor_core.cdx.json @ONLY)
if(DEFINED SKBUILD_METADATA_DIR)
  install(FILES ${PROJECT_BINARY_DIR}/sboms/vaskor_core.cdx.json DESTINATION ${SKBUILD_METADATA_DIR}/sboms)
endif()
