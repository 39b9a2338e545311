#include "core/transforms/detection/ml_tier.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "core/common/cpu.h"
#include "core/platform/onnxruntime_library.h"
#include "core/platform/session_init.h"
#include "core/transforms/detection/magika_classifier.h"

namespace pendrel::transforms::detection {
namespace {

using platform::SessionBuild;

// The process's one session, built on first use under `mutex`, which also
// serialises inference. A fault escaping while the mutex is held leaves it
// poisoned: every later call reports that instead of using a session in an
// unknown state.
struct SharedSession {
  std::mutex mutex;
  std::optional<SessionBuild> state;
  bool poisoned = false;
  std::vector<std::int32_t> features;  // reused under `mutex`
  std::vector<float> scores;           // reused under `mutex`
};

SharedSession& shared_session() {
  static SharedSession* session = new SharedSession();  // never destroyed: a helper may outlive exit
  return *session;
}

SessionBuild build_process_session() {
  platform::SessionRecipe recipe;
  recipe.cpu_offers_avx2 = cpu::offers(cpu::kAvx2);
  recipe.runtime = platform::process_runtime;
  recipe.build = [](const platform::OnnxRuntime& runtime) -> SessionBuild {
    const MagikaClassifier& classifier = MagikaClassifier::embedded();
    auto created = platform::OnnxSession::create(runtime, classifier.model(),
                                                 MagikaClassifier::kInputName,
                                                 MagikaClassifier::kOutputName);
    if (auto* error = std::get_if<std::string>(&created)) return std::move(*error);
    return std::shared_ptr<const platform::OnnxSession>(
        std::move(std::get<std::unique_ptr<platform::OnnxSession>>(created)));
  };
  recipe.timeout_seconds = platform::init_timeout_seconds_from_environment();
  return platform::build_session(recipe);
}

// The label for non-empty `text`, with the session locked by the caller.
std::variant<std::string, TierError> label_locked(SharedSession& shared, std::string_view text) {
  if (!shared.state) shared.state = build_process_session();
  if (const auto* error = std::get_if<std::string>(&*shared.state)) {
    return TierError{"magika session init failed: " + *error};
  }
  const MagikaClassifier& classifier = MagikaClassifier::embedded();
  if (!classifier.extract_features(text, shared.features)) return classifier.label_without_model(text);
  shared.scores.assign(classifier.label_count(), 0.0f);
  const auto& session = std::get<std::shared_ptr<const platform::OnnxSession>>(*shared.state);
  if (std::string error = session->run(shared.features, shared.scores); !error.empty()) {
    return TierError{"magika inference failed: " + error};
  }
  return classifier.label_for_scores(shared.scores);
}

}  // namespace

std::variant<std::string, TierError> classify_label(std::string_view text) {
  if (text.empty()) return std::string("empty");
  SharedSession& shared = shared_session();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.poisoned) return TierError{"magika session lock poisoned"};
  try {
    return label_locked(shared, text);
  } catch (...) {
    shared.poisoned = true;
    return TierError{"magika session lock poisoned"};
  }
}

ClassifyResult classify(std::string_view text) {
  if (text.empty()) return ContentType::kText;
  std::variant<std::string, TierError> label = classify_label(text);
  if (auto* error = std::get_if<TierError>(&label)) return std::move(*error);
  return content_type_for_label(std::get<std::string>(label));
}

ContentType content_type_for_label(std::string_view label) {
  static const auto* const kTypes = [] {
    auto* types = new absl::flat_hash_map<std::string_view, ContentType>();
    for (std::string_view name : {"json", "jsonl"}) types->emplace(name, ContentType::kJsonArray);
    types->emplace("diff", ContentType::kDiff);
    for (std::string_view name : {"html", "xml"}) types->emplace(name, ContentType::kHtml);
    for (std::string_view name :
         {"c", "go", "cs", "cpp", "php", "lua", "sql", "css", "vue", "asm", "ini", "hcl", "rust",
          "java", "ruby", "dart", "perl", "yaml", "toml", "swift", "scala", "shell", "batch",
          "cmake", "jinja", "python", "kotlin", "groovy", "haskell", "clojure", "makefile",
          "javascript", "typescript", "powershell", "dockerfile"}) {
      types->emplace(name, ContentType::kSourceCode);
    }
    return types;
  }();
  const auto it = kTypes->find(label);
  return it == kTypes->end() ? ContentType::kText : it->second;
}

}  // namespace pendrel::transforms::detection
