// The ONNX Runtime library search, loading and the time-limited session
// build, on fake directory trees and stand-in builders. Loading the real
// runtime is checked when the project's .venv holds pip's onnxruntime.
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/collecting_sink.h"
#include "core/log/log.h"
#include "core/platform/onnxruntime_library.h"
#include "core/platform/onnxruntime_search.h"
#include "core/platform/session_init.h"

namespace pendrel::platform {
namespace {

namespace fs = std::filesystem;

using test_support::CollectingSink;

// A scratch directory tree, removed at the end of the test.
class FakeTree : public ::testing::Test {
 protected:
  // Each test builds its own tree under the temp directory, named from the process id and the
  // test's name, so concurrent test processes and different tests do not share files.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pendrel_ort_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything already at that path is removed first, so each test starts from an empty tree.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the file root/relative (with its parents) holding `content`.
  std::string touch(const std::string& relative, const std::string& content = "not a library") {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The ofstream is a temporary, so the file is written and closed at the end of this statement,
    // before its path is returned.
    std::ofstream(path) << content;
    return path.native();
  }
  // dir creates an empty directory and returns its path. path below only builds a name and creates
  // nothing, which suits locations that must stay absent.
  std::string dir(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return (root_ / relative).native();
  }
  std::string path(const std::string& relative) const { return (root_ / relative).native(); }

  fs::path root_;
};

TEST_F(FakeTree, PrefixesComeInSearchOrder) {
  dir("home/.pyenv/versions/3.10.4");
  dir("home/.pyenv/versions/3.12.1");
  dir("home/.pyenv/versions/3.9.18");
  touch("home/.pyenv/versions/not-a-directory");
  dir("profile/.pyenv/pyenv-win/versions/3.11.0");
  dir("profile/AppData/Local/Programs/Python/Python312");
  dir("profile/AppData/Roaming/Python/Python311");
  // Aggregate order of the roots: virtual env, conda prefix, project, profile, home. Fixed
  // candidates such as project/.venv, project/venv and home/.local are listed even though they do
  // not exist. The pyenv and AppData folders are scanned, and only existing subdirectories appear,
  // so the plain file under versions is left out.
  SearchRoots roots{path("venv-env"), path("conda"), path("project"), path("profile"), path("home")};
  EXPECT_EQ(environment_prefixes(roots),
            (std::vector<std::string>{
                path("venv-env"), path("conda"), path("project/.venv"), path("project/venv"),
                path("profile/.pyenv/pyenv-win/versions/3.11.0"),
                path("profile/AppData/Local/Programs/Python/Python312"),
                path("profile/AppData/Roaming/Python/Python311"),
                // Descending byte order: "3.9" sorts after "3.12".
                path("home/.pyenv/versions/3.9.18"), path("home/.pyenv/versions/3.12.1"),
                path("home/.pyenv/versions/3.10.4"), path("home/.local")}));
  EXPECT_TRUE(environment_prefixes(SearchRoots{}).empty());
}

TEST_F(FakeTree, LibrariesAreFilteredSortedAndDeduplicated) {
  const std::string capi = "env/lib/python3.11/site-packages/onnxruntime/capi/";
  const std::string zeta = touch(capi + "libonnxruntime.so.1.32.0");
  const std::string alpha = touch(capi + "libonnxruntime.so");
  const std::string mac = touch(capi + "libonnxruntime.1.17.dylib");
  touch(capi + "onnxruntime.dll");
  touch(capi + "libonnxruntime.txt");
  touch(capi + "libother.so");
  const std::string windows_style = touch("env/lib/site-packages/onnxruntime/capi/libonnxruntime.so.1");
  const std::string local = touch(".local/lib/python3.10/site-packages/onnxruntime/capi/libonnxruntime.so");
  // VIRTUAL_ENV and CONDA_PREFIX name the same environment: its libraries count once.
  SearchRoots roots{path("env"), path("env"), "", "", root_.native()};
  // Only libonnxruntime.so, its versioned .so forms and libonnxruntime.<version>.dylib under
  // onnxruntime/capi come back; the .dll, .txt and other library do not. Files in one directory
  // come in ascending byte order (.1.17.dylib, .so, .so.1.32.0). lib/site-packages comes before
  // lib/python3.11 and roots keep their order, so the home .local library is last.
  EXPECT_EQ(discover_runtime_libraries(roots),
            (std::vector<std::string>{windows_style, mac, alpha, zeta, local}));
}

TEST_F(FakeTree, PyenvVersionsAreTriedNewestNameFirst) {
  const std::string older = touch("home/.pyenv/versions/3.10.0/lib/python3.10/site-packages/onnxruntime/capi/libonnxruntime.so");
  const std::string newer = touch("home/.pyenv/versions/3.11.0/lib/python3.11/site-packages/onnxruntime/capi/libonnxruntime.so");
  // A default SearchRoots has every root empty; setting only home restricts the search to
  // candidates under it.
  SearchRoots roots;
  roots.home = path("home");
  EXPECT_EQ(discover_runtime_libraries(roots), (std::vector<std::string>{newer, older}));
}

TEST_F(FakeTree, RuntimeErrors) {
  const std::string bogus = touch("env/lib/python3.11/site-packages/onnxruntime/capi/libonnxruntime.so");
  SearchRoots with_bogus;
  with_bogus.virtual_env = path("env");
  const std::string missing = path("nowhere/libonnxruntime.so");
  const std::string not_a_runtime = "libm.so.6";  // loads, but has no OrtGetApiBase

  struct Case {
    const char* name;
    std::optional<std::string> ort_dylib_path;
    SearchRoots roots;
    std::string starts_with;
    std::string ends_with;
  } cases[] = {
      {"missing path", missing, with_bogus,
       "ORT_DYLIB_PATH points to a missing ONNX Runtime library: " + missing, missing},
      {"path with spaces around", "  " + missing + "\t", with_bogus,
       "ORT_DYLIB_PATH points to a missing ONNX Runtime library: " + missing, missing},
      {"white space only searches", std::string(" \t "), SearchRoots{},
       "no pip onnxruntime native library was found for Magika dynamic ONNX Runtime loading; "
       "install pendrel-ai[proxy], install onnxruntime, or set ORT_DYLIB_PATH",
       "or set ORT_DYLIB_PATH"},
      {"nothing anywhere", std::nullopt, SearchRoots{}, "no pip onnxruntime native library", "or set ORT_DYLIB_PATH"},
      {"explicit file that does not load", bogus, SearchRoots{},
       "failed to load ONNX Runtime from `" + bogus + "`: ", ""},
      {"discovered file that does not load", std::nullopt, with_bogus,
       "failed to initialize ONNX Runtime for Magika from discovered libraries: "
       "failed to load ONNX Runtime from `" + bogus + "`: ", ""},
  };
  // An explicit ORT_DYLIB_PATH is trimmed of surrounding white space. When that file is absent it
  // fails at once, without trying the library under the roots. A value of only white space counts
  // as unset, so the roots are searched. A discovered library that fails to load gets a prefix
  // naming discovery ahead of the loader's message, and an empty ends_with accepts any tail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeResult result = initialize_runtime(c.ort_dylib_path, c.roots);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    const std::string& error = std::get<std::string>(result);
    EXPECT_TRUE(error.starts_with(c.starts_with)) << error;
    EXPECT_TRUE(error.ends_with(c.ends_with)) << error;
  }
  // A shared library that is not a runtime: the loader's error names the missing entry point.
  RuntimeResult result = load_runtime(not_a_runtime);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_TRUE(std::get<std::string>(result).starts_with("failed to load ONNX Runtime from `libm.so.6`: "));
  EXPECT_NE(std::get<std::string>(result).find("OrtGetApiBase"), std::string::npos);
}

TEST_F(FakeTree, LoadsPipRuntimeAfterAFailingCandidate) {
  // The real runtime is looked for only in the source tree's .venv; without it the test is skipped
  // rather than failed.
  const fs::path venv = fs::path(PENDREL_SOURCE_DIR) / ".venv";
  std::vector<std::string> real = discover_runtime_libraries(SearchRoots{venv.native(), "", "", "", ""});
  if (real.empty()) GTEST_SKIP() << "pip's onnxruntime is not installed in " << venv;
  // A broken library sorts first in the same environment: the search goes on past it.
  const std::string bogus = touch("env/lib/python3.11/site-packages/onnxruntime/capi/libonnxruntime.a.so");
  // libonnxruntime.a.so sorts before libonnxruntime.so in byte order, so the unloadable file is
  // tried first. The symlink makes the second candidate resolve to the real runtime.
  fs::create_symlink(real.front(), path("env/lib/python3.11/site-packages/onnxruntime/capi/libonnxruntime.so"));
  CollectingSink sink;
  // Debug level is needed to capture the success line. The sink is detached again before any
  // ASSERT can return early and leave the global sink pointing at this stack object.
  log::set_sink(&sink, log::Level::kDebug);
  RuntimeResult result = initialize_runtime(std::nullopt, SearchRoots{path("env"), "", "", "", ""});
  log::set_sink(nullptr, log::Level::kError);
  ASSERT_TRUE(std::holds_alternative<OnnxRuntime>(result)) << std::get<std::string>(result);
  const std::string loaded = path("env/lib/python3.11/site-packages/onnxruntime/capi/libonnxruntime.so");
  // The recorded path is the symlink as discovered, not the file it points to.
  EXPECT_EQ(std::get<OnnxRuntime>(result).path, loaded);
  // The failed first candidate logs nothing at debug level or above; only the success line reaches
  // the sink.
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.targets[0], "pendrel_core::transforms::magika_detector");
  EXPECT_EQ(sink.texts[0],
            "initialized ONNX Runtime for Magika from discovered onnxruntime package ort_dylib_path=" + loaded);
}

TEST(SessionInit, TimeoutParsing) {
  struct Case {
    const char* value;
    std::uint64_t seconds;
  } cases[] = {
      {nullptr, 5}, {"", 5},      {"0", 5},     {"abc", 5},  {"-3", 5},   {" 12 ", 12},
      {"+7", 7},    {"++7", 5},   {"7s", 5},    {"1.5", 5},  {"\t3\n", 3}, {"+", 5},
      {"99999999999999999999999", 5}, {"0030", 30},
  };
  // init_timeout_seconds falls back to 5 for unset, empty, zero, negative, non-numeric,
  // fractional, suffixed or overflowing text. It trims surrounding white space and accepts one
  // leading plus and leading zeros, so " 12 " gives 12 and "0030" gives 30.
  for (const Case& c : cases) {
    EXPECT_EQ(init_timeout_seconds(c.value), c.seconds) << (c.value ? c.value : "(unset)");
  }
}

// A function-local static, because recipe.runtime returns a const reference that must stay valid
// after the call. The runtime has null handles and the path "fake", which the helper-thread test
// reads back.
const RuntimeResult& fake_runtime() {
  static const RuntimeResult runtime = OnnxRuntime{nullptr, nullptr, "fake"};
  return runtime;
}

TEST(SessionInit, ProcessorAndRuntimeFailuresComeFirst) {
  bool built = false;
  SessionRecipe recipe;
  recipe.cpu_offers_avx2 = false;
  recipe.runtime = fake_runtime;
  // build only records that it ran; each failure below must be reported before it is called, which
  // the final check confirms.
  recipe.build = [&](const OnnxRuntime&) -> SessionBuild { built = true; return std::string("x"); };
  EXPECT_EQ(std::get<std::string>(build_session(recipe)),
            "Magika ONNX Runtime backend requires AVX2 on this platform; falling back to non-Magika detection");

  // static so the captureless lambda below can return a reference to it that outlives the call.
  static const RuntimeResult broken = std::string("no runtime here");
  recipe.cpu_offers_avx2 = true;
  recipe.runtime = [] () -> const RuntimeResult& { return broken; };
  EXPECT_EQ(std::get<std::string>(build_session(recipe)), "no runtime here");
  EXPECT_FALSE(built);
}

TEST(SessionInit, BuildsOnANamedHelperThread) {
  SessionRecipe recipe;
  recipe.cpu_offers_avx2 = true;
  recipe.runtime = fake_runtime;
  const auto caller = std::this_thread::get_id();
  recipe.build = [caller](const OnnxRuntime& runtime) -> SessionBuild {
    // Linux limits thread names to 16 bytes including the terminator, so 32 bytes holds the name.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const bool other_thread = std::this_thread::get_id() != caller;
    return std::string(name) + (other_thread ? " elsewhere " : " here ") + runtime.path;
  };
  // The build ran on a thread other than the caller's, named magika-init, and received the runtime
  // the recipe returned.
  EXPECT_EQ(std::get<std::string>(build_session(recipe)), "magika-init elsewhere fake");

  recipe.build = [](const OnnxRuntime&) -> SessionBuild { throw std::runtime_error("exploded"); };
  // An exception thrown by build comes back as its what() text instead of propagating out of
  // build_session.
  EXPECT_EQ(std::get<std::string>(build_session(recipe)), "exploded");
}

// ORT_DYLIB_PATH is cleared first so the first timeout event carries no ort_dylib_path field. It
// is set only around the second build, whose event must name it.
TEST(SessionInit, SlowBuildTimesOut) {
  ::unsetenv("ORT_DYLIB_PATH");
  SessionRecipe recipe;
  recipe.cpu_offers_avx2 = true;
  recipe.runtime = fake_runtime;
  recipe.timeout_seconds = 1;
  // The build sleeps three times the limit, so a result after about one second shows build_session
  // returned without waiting for the build to finish.
  recipe.build = [](const OnnxRuntime&) -> SessionBuild {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return std::string("too late");
  };
  CollectingSink sink;
  log::set_sink(&sink, log::Level::kDebug);
  const auto start = std::chrono::steady_clock::now();
  SessionBuild result = build_session(recipe);
  const auto waited = std::chrono::steady_clock::now() - start;
  ::setenv("ORT_DYLIB_PATH", "/opt/ort/libonnxruntime.so", 1);
  // The second call repeats the first error and logs a second event, which now reads
  // ORT_DYLIB_PATH from the environment and appends it.
  SessionBuild again = build_session(recipe);
  ::unsetenv("ORT_DYLIB_PATH");
  log::set_sink(nullptr, log::Level::kError);

  EXPECT_EQ(std::get<std::string>(result), "magika session init exceeded 1s timeout; using non-ML detection tiers");
  // The bounds leave room for scheduling delay but exclude waiting out the three-second sleep.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  const std::string event =
      "magika ONNX session init timed out; detection falls back to non-ML tiers for this process. "
      "On Windows an unset ORT_DYLIB_PATH usually means the WinML System32 onnxruntime.dll was "
      "picked up (deadlocks ort init).";
  ASSERT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(sink.targets[0], "pendrel_core::transforms::magika_detector");
  EXPECT_EQ(sink.texts[0], event + " timeout_secs=1");
  EXPECT_EQ(sink.texts[1], event + " timeout_secs=1 ort_dylib_path=/opt/ort/libonnxruntime.so");
  EXPECT_EQ(std::get<std::string>(again), std::get<std::string>(result));
}

}  // namespace
}  // namespace pendrel::platform
