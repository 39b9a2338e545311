// Per-call time of the learned tier's classify() on the files named on the
// command line (bench/ml_tier_bench.py writes them and times the classifier's
// Python package on the same bytes). Prints one line per file:
//   <path> <seconds per call> <content type>
// Without arguments it times 1 KB, 64 KB and 1 MB of generated source code
// and prints the same lines, with no yardstick.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "harness.h"
#include "core/transforms/detection/ml_tier.h"

namespace {

using pendrel::transforms::detection::ClassifyResult;
using pendrel::transforms::detection::ContentType;

std::string generated_code(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "def handler_" + std::to_string(i) + "(request):\n    return respond(request, " +
            std::to_string(i) + ")\n\n";
  }
  text.resize(size);
  return text;
}

void time_one(const std::string& name, const std::string& content) {
  ClassifyResult result = pendrel::transforms::detection::classify(content);  // builds the session
  const double seconds = pendrel::bench::best_seconds(
      [&] { result = pendrel::transforms::detection::classify(content); }, 1.0);
  const std::string type =
      std::holds_alternative<ContentType>(result)
          ? std::string(pendrel::transforms::detection::content_type_name(std::get<ContentType>(result)))
          : "error:" + std::get<pendrel::transforms::detection::TierError>(result).text;
  std::printf("%s %.9f %s\n", name.c_str(), seconds, type.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    for (std::size_t size : {std::size_t{1} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
      time_one("generated-" + std::to_string(size), generated_code(size));
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    time_one(argv[i], std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
  }
  return 0;
}
