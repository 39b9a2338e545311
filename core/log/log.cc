/*
 * Stores the process-wide sink and delivers each enabled PENDREL_LOG event to it as a Record. The
 * Record borrows the caller's target, message and fields only for the duration of the write call.
 */
#include "core/log/log.h"

namespace pendrel::log {
namespace {
std::atomic<Sink*> g_sink{nullptr};
}  // namespace

std::string Record::text() const {
  std::string out(message);
  for (std::size_t i = 0; i < field_count; ++i) {
    out += ' ';
    out += fields[i].name;
    out += '=';
    out += fields[i].value;
  }
  return out;
}

void set_sink(Sink* sink, Level max_level) {
  g_sink.store(sink, std::memory_order_release);
  // A null sink sets the level to 0, so enabled() then rejects every level.
  detail::g_max_level.store(sink ? static_cast<int>(max_level) : 0, std::memory_order_relaxed);
}

namespace detail {
void emit(Level level, std::string_view target, std::string_view message, const char* file,
          int line, std::initializer_list<Field> fields) {
  Sink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  Record record{level, target, message, fields.begin(), fields.size(), file, line};
  sink->write(record);
}
}  // namespace detail

}  // namespace pendrel::log
