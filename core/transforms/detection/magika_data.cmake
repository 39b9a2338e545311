# Embeds the learned file-type model into pendrel_core: the model, its
# configuration (input sizes, thresholds, overrides, label space) and the
# content-type knowledge base (which labels are text) of the pinned PyPI
# `magika` release named in scripts/requirements-dev.txt, located in the
# installed package (PENDREL_MAGIKA_DIR overrides the location) and checked
# against their SHA-256 by the shared build-time data step.

set(_pendrel_magika_hint "Install the pinned magika release into the build's Python \
(scripts/setup.sh installs it into .venv from scripts/requirements-dev.txt), or set \
PENDREL_MAGIKA_DIR to the installed package folder.")

if(NOT PENDREL_MAGIKA_DIR AND DEFINED ENV{PENDREL_MAGIKA_DIR} AND NOT "$ENV{PENDREL_MAGIKA_DIR}" STREQUAL "")
  set(PENDREL_MAGIKA_DIR "$ENV{PENDREL_MAGIKA_DIR}")
endif()
if(NOT PENDREL_MAGIKA_DIR)
  # The package is looked up without importing it (an import would load onnxruntime).
  set(_pendrel_pythons)
  if(Python_EXECUTABLE)
    list(APPEND _pendrel_pythons "${Python_EXECUTABLE}")
  endif()
  list(APPEND _pendrel_pythons "${PROJECT_SOURCE_DIR}/.venv/bin/python" "${Python3_EXECUTABLE}")
  foreach(_python IN LISTS _pendrel_pythons)
    if(NOT EXISTS "${_python}")
      continue()
    endif()
    execute_process(
      COMMAND "${_python}" -c "import importlib.util as u; s = u.find_spec('magika'); print(s.submodule_search_locations[0] if s else '')"
      OUTPUT_VARIABLE _pendrel_magika_found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_pendrel_magika_found)
      set(PENDREL_MAGIKA_DIR "${_pendrel_magika_found}")
      break()
    endif()
  endforeach()
endif()
if(NOT PENDREL_MAGIKA_DIR)
  message(FATAL_ERROR "pendrel: the magika package was not found. ${_pendrel_magika_hint}")
endif()

pendrel_embed_data(
  NAME magika_model FORMAT raw
  FUNCTION pendrel::transforms::detection::embedded_magika_model
  HEADER core/transforms/detection/magika_data.h
  HINT "${_pendrel_magika_hint}"
  FILES
    "model=${PENDREL_MAGIKA_DIR}/models/standard_v3_3/model.onnx=fe2d2eb49c5f88a9e0a6c048e15d6ffdf86235519c2afc535044de433169ec8c"
    "config=${PENDREL_MAGIKA_DIR}/models/standard_v3_3/config.min.json=ae24c742205358f6ff6dfd5facb6743fb69743dbba8373e73da58ff0cbd695db"
    "content_types=${PENDREL_MAGIKA_DIR}/config/content_types_kb.min.json=75208adba69bc0556403b62b32ef3ccf8b5ce494411780845852e52e6583a10d")
