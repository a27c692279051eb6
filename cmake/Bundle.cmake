# vitrine_bundle(<target> RESOURCE_DIR <dir> [NAME <name>])
#
# Builds the target's resource bundle beside its file, as
# <folder of the target's file>/<name>.bundle, where <name> defaults to the
# target's output name: the executable's name for a program (its main
# bundle), Foo for the library Foo built as libFoo.so (the library's bundle). Every file of RESOURCE_DIR is
# copied, keeping sub-folders; gettext sources (*.po) are compiled to *.mo
# beside where they sit, so locale/<lang>/LC_MESSAGES/Localizable.po becomes
# the catalog the bundle reads. Files are refreshed whenever they change;
# building the target builds its bundle. `cmake --install` puts the bundle
# beside the installed target (bin/ for a program, lib/ for a library).
find_program(VITRINE_MSGFMT msgfmt)

function(vitrine_bundle target)
  cmake_parse_arguments(ARG "" "RESOURCE_DIR;NAME" "" ${ARGN})
  if(NOT ARG_RESOURCE_DIR)
    message(FATAL_ERROR "vitrine_bundle(${target}): RESOURCE_DIR is required")
  endif()
  get_filename_component(resources "${ARG_RESOURCE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  set(name "${ARG_NAME}")
  if(NOT name)
    get_target_property(name ${target} OUTPUT_NAME)
  endif()
  if(NOT name)
    set(name "${target}")
  endif()
  set(bundle "${folder}/${name}.bundle")

  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${resources}" "${resources}/*")
  set(outputs)
  foreach(file IN LISTS files)
    get_filename_component(subdir "${file}" DIRECTORY)
    if(file MATCHES "\\.po$")
      if(NOT VITRINE_MSGFMT)
        message(FATAL_ERROR "vitrine_bundle(${target}): msgfmt (package gettext) is needed for ${file}")
      endif()
      string(REGEX REPLACE "\\.po$" ".mo" compiled "${file}")
      add_custom_command(OUTPUT "${bundle}/${compiled}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${bundle}/${subdir}"
        COMMAND "${VITRINE_MSGFMT}" --check -o "${bundle}/${compiled}" "${resources}/${file}"
        DEPENDS "${resources}/${file}"
        COMMENT "Compiling ${file} for ${target}'s bundle"
        VERBATIM)
      list(APPEND outputs "${bundle}/${compiled}")
    else()
      add_custom_command(OUTPUT "${bundle}/${file}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${bundle}/${subdir}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${resources}/${file}" "${bundle}/${file}"
        DEPENDS "${resources}/${file}"
        VERBATIM)
      list(APPEND outputs "${bundle}/${file}")
    endif()
  endforeach()

  add_custom_target(${target}_bundle ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_bundle)
  # Installed beside the target's file, as it is built.
  if(type STREQUAL "EXECUTABLE")
    set(destination bin)
  else()
    set(destination lib)
  endif()
  install(DIRECTORY "${bundle}" DESTINATION ${destination} OPTIONAL)
endfunction()
