/*
 * Turns environment variables and the current directory into an ordered list of ONNX Runtime
 * shared libraries installed by pip. search_roots_from_environment captures the roots,
 * environment_prefixes expands them into Python prefixes, and discover_runtime_libraries walks
 * each prefix's site-packages directories down to onnxruntime/capi and filters the file names.
 * Directory listing, type and existence checks use error_code overloads, so missing or unreadable
 * directories only shorten the result and never throw.
 */
#include "core/platform/onnxruntime_search.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "core/text/utf8.h"

namespace pendrel::platform {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both give an empty string, which SearchRoots treats as not
// set.
std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The entries of `directory` that `keep` accepts, in file-system order; an
// unreadable or missing directory gives none.
template <class Keep>
std::vector<fs::path> list_directory(const fs::path& directory, Keep keep) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return entries;
  // increment(error) reports failure through error instead of throwing; the loop stops at the
  // first failed step and keeps the entries gathered so far.
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    if (keep(*it)) entries.push_back(it->path());
  }
  return entries;
}

bool is_directory(const fs::directory_entry& entry) {
  std::error_code error;
  // An entry whose status cannot be read counts as not a directory.
  return entry.is_directory(error);
}

// Sub-directories of `parent`, last byte-wise first (siblings differ only in
// their final component, so comparing the whole native strings suffices).
void append_subdirectories_descending(const fs::path& parent, std::vector<std::string>& out) {
  std::vector<fs::path> children = list_directory(parent, is_directory);
  std::vector<std::string> names;
  names.reserve(children.size());
  for (const fs::path& child : children) names.push_back(child.native());
  // The order is byte-wise, not numeric: versions/3.9.1 comes before versions/3.12.0 because '9'
  // is greater than '1'.
  std::sort(names.begin(), names.end(), std::greater<>());
  out.insert(out.end(), names.begin(), names.end());
}

bool is_runtime_library_name(std::string_view name) {
  // The ".so" test is a substring test, so names that continue after ".so" also pass. Any other
  // library whose name begins with "libonnxruntime" passes as well and is tried like any other
  // candidate.
  if (!text::is_valid_utf8(name) || !name.starts_with("libonnxruntime")) return false;
  return name.ends_with(".dylib") || name.find(".so") != std::string_view::npos;
}

std::vector<fs::path> package_directories(const fs::path& prefix) {
  const fs::path lib = prefix / "lib";
  // P/lib/site-packages comes first, then one site-packages per lib/python* directory in listing
  // order; none of them is checked for existence here.
  std::vector<fs::path> directories{lib / "site-packages"};
  for (const fs::path& python : list_directory(lib, [](const fs::directory_entry& entry) {
         return is_directory(entry) && entry.path().filename().native().starts_with("python");
       })) {
    directories.push_back(python / "site-packages");
  }
  return directories;
}

}  // namespace

SearchRoots search_roots_from_environment() {
  SearchRoots roots;
  roots.virtual_env = environment_value("VIRTUAL_ENV");
  roots.conda_prefix = environment_value("CONDA_PREFIX");
  std::error_code error;
  fs::path current = fs::current_path(error);
  // On failure current_dir stays empty, which drops the .venv and venv prefixes.
  if (!error) roots.current_dir = current.native();
  roots.user_profile = environment_value("USERPROFILE");
  roots.home = environment_value("HOME");
  return roots;
}

std::vector<std::string> environment_prefixes(const SearchRoots& roots) {
  std::vector<std::string> prefixes;
  if (!roots.virtual_env.empty()) prefixes.push_back(roots.virtual_env);
  if (!roots.conda_prefix.empty()) prefixes.push_back(roots.conda_prefix);
  if (!roots.current_dir.empty()) {
    prefixes.push_back((fs::path(roots.current_dir) / ".venv").native());
    prefixes.push_back((fs::path(roots.current_dir) / "venv").native());
  }
  if (!roots.user_profile.empty()) {
    const fs::path profile(roots.user_profile);
    append_subdirectories_descending(profile / ".pyenv" / "pyenv-win" / "versions", prefixes);
    append_subdirectories_descending(profile / "AppData" / "Local" / "Programs" / "Python", prefixes);
    append_subdirectories_descending(profile / "AppData" / "Roaming" / "Python", prefixes);
  }
  if (!roots.home.empty()) {
    const fs::path home(roots.home);
    append_subdirectories_descending(home / ".pyenv" / "versions", prefixes);
    prefixes.push_back((home / ".local").native());
  }
  return prefixes;
}

std::vector<std::string> discover_runtime_libraries(const SearchRoots& roots) {
  std::vector<std::string> libraries;
  std::unordered_set<std::string> seen;
  for (const std::string& prefix : environment_prefixes(roots)) {
    for (const fs::path& packages : package_directories(prefix)) {
      std::vector<std::string> found;
      for (const fs::path& path : list_directory(packages / "onnxruntime" / "capi",
                                                 [](const fs::directory_entry& entry) {
                                                   return is_runtime_library_name(
                                                       entry.path().filename().native());
                                                 })) {
        found.push_back(path.native());
      }
      // Sorting is per site-packages directory, so within one directory libonnxruntime.dylib comes
      // before libonnxruntime.so; across directories the prefix order decides.
      std::sort(found.begin(), found.end());
      for (std::string& path : found) {
        std::error_code error;
        // Paths are compared as strings: a library reached twice through the same spelling
        // (VIRTUAL_ENV equal to CWD/.venv, say) is kept once, but two spellings of one file both
        // stay.
        if (!fs::exists(path, error) || !seen.insert(path).second) continue;
        libraries.push_back(std::move(path));
      }
    }
  }
  return libraries;
}

}  // namespace pendrel::platform
