#include "core/text/deflate_size.h"

#include <libdeflate.h>

#include <memory>
#include <vector>

#include "core/common/fault.h"

namespace pendrel::text {
namespace {

// One compressor and output buffer per thread: a compressor holds large
// match-finder tables, so building one per call would cost more than
// compressing short texts.
struct ThreadCompressor {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  std::vector<unsigned char> buffer;
  ThreadCompressor() {
    if (compressor == nullptr) throw InternalFault("in-memory write");
  }
  ~ThreadCompressor() { libdeflate_free_compressor(compressor); }
  ThreadCompressor(const ThreadCompressor&) = delete;
  ThreadCompressor& operator=(const ThreadCompressor&) = delete;
};

}  // namespace

std::size_t zlib_level1_size(std::string_view data) {
  thread_local ThreadCompressor state;
  const std::size_t bound = libdeflate_zlib_compress_bound(state.compressor, data.size());
  // Outputs up to kKeptBuffer reuse the thread's buffer; larger ones get a
  // buffer of their own so a thread does not keep megabytes alive. That one
  // is left uninitialised: zero-filling the whole bound would touch (and
  // fault in) every page although the stream uses a fraction of them.
  constexpr std::size_t kKeptBuffer = 4 * 1024 * 1024;
  std::unique_ptr<unsigned char[]> large;
  unsigned char* out = nullptr;
  if (bound > kKeptBuffer) {
    large.reset(new unsigned char[bound]);
    out = large.get();
  } else {
    if (state.buffer.size() < bound) state.buffer.resize(bound);
    out = state.buffer.data();
  }
  const std::size_t written =
      libdeflate_zlib_compress(state.compressor, data.data(), data.size(), out, bound);
  if (written == 0) throw InternalFault("flush");
  return written;
}

}  // namespace pendrel::text
