# Build-time data embedded into pendrel_core: one mechanism for every data set.
#
#   pendrel_embed_data(NAME name FORMAT raw|bpe FUNCTION ns::fn HEADER path/to.h
#                      HINT "how to get the files"
#                      FILES key=/path/to/file=sha256 ...)
#
# checks each file against its expected SHA-256 when the build is configured
# (and again when the blob is packed), packs the files into one blob with
# cmake/embed_data.py, and links a generated source into pendrel_core that pulls
# the blob in with .incbin and defines FUNCTION (declared in HEADER) returning
# it. Nothing is read from these files at run time.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PENDREL_EMBED_DATA_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_data.py")

function(pendrel_embed_data)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;FORMAT;FUNCTION;HEADER;HINT" "FILES")
  set(inputs)
  foreach(entry IN LISTS arg_FILES)
    string(REPLACE "=" ";" fields "${entry}")
    list(GET fields 1 path)
    list(GET fields 2 expected)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "pendrel: ${path} does not exist. ${arg_HINT}")
    endif()
    file(SHA256 "${path}" actual)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "pendrel: ${path} has SHA-256 ${actual}, expected the published ${expected}. ${arg_HINT}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    list(APPEND inputs "${path}")
  endforeach()

  set(out "${PROJECT_BINARY_DIR}/embedded")
  set(blob "${out}/${arg_NAME}.bin")
  set(source "${out}/${arg_NAME}_embed.cc")
  file(MAKE_DIRECTORY "${out}")
  add_custom_command(
    OUTPUT "${blob}" "${source}"
    COMMAND Python3::Interpreter "${PENDREL_EMBED_DATA_SCRIPT}" "${arg_FORMAT}" "${blob}" "${source}"
            "${arg_NAME}" "${arg_FUNCTION}" "${arg_HEADER}" ${arg_FILES}
    DEPENDS "${PENDREL_EMBED_DATA_SCRIPT}" ${inputs}
    COMMENT "Packing the embedded data ${arg_NAME}"
    VERBATIM)
  target_sources(pendrel_core PRIVATE "${source}")
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${blob}")
endfunction()
