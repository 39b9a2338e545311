// Where the ONNX Runtime shared library is looked for when ORT_DYLIB_PATH does
// not name it: the runtime that pip's `onnxruntime` package installs into a
// virtual environment, a conda environment, a project's .venv or venv, a
// pyenv or per-user Python tree.
#pragma once

#include <string>
#include <vector>

namespace pendrel::platform {

// The roots the search starts from. An empty string means "not set".
struct SearchRoots {
  std::string virtual_env;   // VIRTUAL_ENV
  std::string conda_prefix;  // CONDA_PREFIX
  std::string current_dir;   // empty when the current directory cannot be read
  std::string user_profile;  // USERPROFILE
  std::string home;          // HOME
};

// The roots of this process: the environment variables above and the
// current directory.
SearchRoots search_roots_from_environment();

// The environment prefixes in search order: VIRTUAL_ENV, CONDA_PREFIX,
// CWD/.venv, CWD/venv, then the sub-directories of USERPROFILE's
// .pyenv/pyenv-win/versions, AppData/Local/Programs/Python and
// AppData/Roaming/Python, then those of HOME/.pyenv/versions and HOME/.local
// itself. Sub-directories come in descending byte order; a directory that
// cannot be read contributes nothing. Prefixes need not exist.
std::vector<std::string> environment_prefixes(const SearchRoots& roots);

// The candidate runtime libraries in the order they are to be tried: for each
// prefix P, P/lib/site-packages and then every P/lib/python*/site-packages
// (file-system order); in each, the files of onnxruntime/capi whose name is
// valid UTF-8, starts with "libonnxruntime" and ends with ".dylib" or
// contains ".so", in ascending order. Paths that do not exist and repeats are
// dropped. Never throws for unreadable or missing directories.
std::vector<std::string> discover_runtime_libraries(const SearchRoots& roots);

}  // namespace pendrel::platform
