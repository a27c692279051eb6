# Every package here is installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0>=1.22)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client avahi-glib)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

# libcurl, libzip, OpenSSL, ICU and Avahi's clients are loaded at first use,
# never linked (Orbis/LoadedLibrary.hpp): their headers only. They are opened
# by the sonames a program linked with them would record: OpenSSL's and ICU's
# from their headers, the others' (which their headers do not carry) from the
# library files found here.
#
# vitrine_soname(<variable> <imported target> <library name>): the soname of
# lib<library name>.so among the files the target links.
function(vitrine_soname variable target name)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(files ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(files ${target} LOCATION)
  endif()
  list(FILTER files INCLUDE REGEX "/lib${name}\\.so")
  list(GET files 0 file)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT dump MATCHES "\n *SONAME +([^ \n]+)")
    message(FATAL_ERROR "Cannot read the soname of lib${name} (${file}, ${target})")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
vitrine_soname(VITRINE_CURL_SONAME CURL::libcurl curl)
vitrine_soname(VITRINE_ZIP_SONAME PkgConfig::LIBZIP zip)
vitrine_soname(VITRINE_AVAHI_CLIENT_SONAME PkgConfig::AVAHI avahi-client)
vitrine_soname(VITRINE_AVAHI_GLIB_SONAME PkgConfig::AVAHI avahi-glib)

if(VITRINE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  pkg_check_modules(GSTREAMER_VIDEO REQUIRED IMPORTED_TARGET gstreamer-video-1.0)
endif()
if(VITRINE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  if(NOT TARGET PkgConfig::HTTPLIB)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
endif()
