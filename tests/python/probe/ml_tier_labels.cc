// Test-only tool: prints, for each file named on the command line, one line
// with the learned tier's label and content type ("LABEL TYPE"), or
// "error: " and the tier error. The Python tests compare the labels with the
// classifier's own Python package on the same files.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "core/transforms/detection/ml_tier.h"

int main(int argc, char** argv) {
  using namespace pendrel::transforms::detection;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto label = classify_label(content);
    if (const auto* error = std::get_if<TierError>(&label)) {
      std::printf("error: %s\n", error->text.c_str());
      continue;
    }
    const ClassifyResult type = classify(content);
    const std::string_view name =
        std::holds_alternative<ContentType>(type) ? content_type_name(std::get<ContentType>(type)) : "error";
    std::printf("%s %.*s\n", std::get<std::string>(label).c_str(), static_cast<int>(name.size()), name.data());
  }
  return 0;
}
