#include "core/ccr/markers.h"

namespace pendrel::ccr {
namespace {

// `numerator / denominator` (a power of two, so the quotient is exact in
// binary) with one decimal, rounded half to even, as "I.F".
std::string one_decimal(std::uint64_t numerator, std::uint64_t denominator) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(numerator) * 10;
  auto tenths = static_cast<std::uint64_t>(scaled / denominator);
  const auto remainder = static_cast<std::uint64_t>(scaled % denominator);
  const std::uint64_t half = denominator / 2;
  if (remainder > half || (remainder == half && (tenths & 1) != 0)) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string row_drop_marker(std::string_view hash, std::uint64_t dropped_rows) {
  std::string out = "<<ccr:";
  out.append(hash);
  out.push_back(' ');
  out.append(std::to_string(dropped_rows));
  out.append("_rows_offloaded>>");
  return out;
}

std::string blob_size_label(std::uint64_t bytes) {
  constexpr std::uint64_t kKib = 1024;
  constexpr std::uint64_t kMib = 1024 * 1024;
  if (bytes < kKib) return std::to_string(bytes) + "B";
  // The kibibyte value itself (not its rounded text) decides the unit, so
  // 1048575 bytes stays "1024.0KB".
  if (bytes < kKib * kKib) return one_decimal(bytes, kKib) + "KB";
  return one_decimal(bytes, kMib) + "MB";
}

std::string blob_marker(std::string_view hash, std::string_view kind, std::uint64_t bytes) {
  std::string out = "<<ccr:";
  out.append(hash);
  out.push_back(',');
  out.append(kind);
  out.push_back(',');
  out.append(blob_size_label(bytes));
  out.append(">>");
  return out;
}

}  // namespace pendrel::ccr
