# Embeds the byte-pair-encoding rank tables into pendrel_core.
#
# The four published rank files are taken from PENDREL_BPE_DIR (CMake cache
# variable, else environment variable, else the sibling checkout folder
# ../shared/data/bpe), checked against their published SHA-256 and packed in
# compact form by the shared build-time data step (cmake/embed_data.cmake).

set(_pendrel_bpe_files
  "o200k_base=446a9538cb6c348e3516120d7c08b09f57c36495e2acfffe59a5bf8b0cfb1a2d"
  "cl100k_base=223921b76ee99bde995b7ff738513eef100fb51d18c93597a113bcffe865b2a7"
  "p50k_base=94b5ca7dff4d00767bc256fdd1b27e5b17361d7b8a5f968547f9f23eb70d2069"
  "r50k_base=306cd27f03c1a714eca7108e03d66b7dc042abe8c258b44c199a7ed9838dd930")

if(NOT PENDREL_BPE_DIR AND DEFINED ENV{PENDREL_BPE_DIR} AND NOT "$ENV{PENDREL_BPE_DIR}" STREQUAL "")
  set(PENDREL_BPE_DIR "$ENV{PENDREL_BPE_DIR}" CACHE PATH
      "Folder holding the four .tiktoken rank files" FORCE)
endif()
if(NOT PENDREL_BPE_DIR AND EXISTS "${PROJECT_SOURCE_DIR}/../shared/data/bpe/o200k_base.tiktoken")
  get_filename_component(_pendrel_bpe_default "${PROJECT_SOURCE_DIR}/../shared/data/bpe" ABSOLUTE)
  set(PENDREL_BPE_DIR "${_pendrel_bpe_default}" CACHE PATH
      "Folder holding the four .tiktoken rank files" FORCE)
endif()

set(_pendrel_bpe_hint "Set PENDREL_BPE_DIR to a folder holding o200k_base.tiktoken, \
cl100k_base.tiktoken, p50k_base.tiktoken and r50k_base.tiktoken, either as \
-DPENDREL_BPE_DIR=/path/to/bpe on the cmake command line or in the environment \
(scripts/setup.sh does this when ../shared/data/bpe exists).")
if(NOT PENDREL_BPE_DIR)
  message(FATAL_ERROR "pendrel: the byte-pair-encoding rank files were not found. ${_pendrel_bpe_hint}")
endif()

set(_pendrel_bpe_entries)
foreach(_entry IN LISTS _pendrel_bpe_files)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _sha)
  list(APPEND _pendrel_bpe_entries "${_name}=${PENDREL_BPE_DIR}/${_name}.tiktoken=${_sha}")
endforeach()

pendrel_embed_data(
  NAME bpe_ranks FORMAT bpe
  FUNCTION pendrel::tokenizer::embedded_bpe_ranks HEADER core/tokenizer/bpe_data.h
  HINT "${_pendrel_bpe_hint}"
  FILES ${_pendrel_bpe_entries})
