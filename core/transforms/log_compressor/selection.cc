#include "core/transforms/log_compressor/selection.h"

#include <algorithm>

namespace pendrel::transforms::log_compressor {
namespace {

bool by_score_then_index(const LogLine* a, const LogLine* b) {
  if (a->score != b->score) return a->score > b->score;
  return a->index < b->index;
}

std::string collapse_marker(std::size_t count) {
  return "      [... " + std::to_string(count) + " frames collapsed]";
}

// A long trace block with its runtime frames (and frames past the head and
// application budgets) replaced by one marker line per run. Records the
// collapsed indices in `selection`.
std::vector<LogLine> collapse_trace(const std::vector<const LogLine*>& block, const LogCompressorConfig& c,
                                    Selection& selection) {
  std::vector<LogLine> output;
  std::uint64_t frames = 0, app_frames = 0, run_count = 0;
  std::size_t run_first = 0;
  bool previous_collapsed = false;
  const auto close_run = [&] {
    if (run_count == 0) return;
    selection.marker_texts.push_back(collapse_marker(run_count));
    output.push_back(LogLine{selection.marker_texts.back(), run_first, 0.8f, true, false, LogLevel::kUnmarked});
    run_count = 0;
  };
  for (const LogLine* line : block) {
    bool collapse = false;
    if (rules::is_frame_line(line->text)) {
      ++frames;
      const bool application = !rules::is_runtime_frame(line->text);
      if (frames <= c.trace_head_frames) {
        if (application) ++app_frames;
      } else if (application && app_frames < c.trace_app_frames) {
        ++app_frames;
      } else {
        collapse = true;
      }
    } else {
      collapse = previous_collapsed && rules::collapses_with_previous(line->text);
    }
    if (collapse) {
      if (run_count == 0) run_first = line->index;
      ++run_count;
      selection.collapsed.insert(line->index);
    } else {
      close_run();
      output.push_back(*line);
    }
    previous_collapsed = collapse;
  }
  close_run();
  return output;
}

}  // namespace

LineGroups group_lines(const std::vector<LogLine>& lines) {
  LineGroups groups;
  bool previous_in_trace = false;
  for (const LogLine& line : lines) {
    switch (line.level) {
      case LogLevel::kError: groups.errors.push_back(&line); break;
      case LogLevel::kFail: groups.fails.push_back(&line); break;
      case LogLevel::kWarn: groups.warnings.push_back(&line); break;
      case LogLevel::kInfo: ++groups.info_count; break;
      default: break;
    }
    if (line.in_stack_trace) {
      if (!previous_in_trace) groups.trace_blocks.emplace_back();
      groups.trace_blocks.back().push_back(&line);
    }
    previous_in_trace = line.in_stack_trace;
    if (line.is_summary) groups.summaries.push_back(&line);
  }
  return groups;
}

void capped_pick(const std::vector<const LogLine*>& group, std::uint64_t cap, bool keep_first, bool keep_last,
                 SelectedSet& selected) {
  if (group.size() <= cap) {
    for (const LogLine* line : group) selected.insert(*line);
    return;
  }
  absl::flat_hash_set<std::size_t> taken;
  const auto take = [&](const LogLine* line) {
    if (taken.insert(line->index).second) selected.insert(*line);
  };
  if (keep_first) take(group.front());
  if (keep_last) take(group.back());
  if (taken.size() >= cap) return;
  std::vector<const LogLine*> ranked(group);
  std::sort(ranked.begin(), ranked.end(), by_score_then_index);
  for (const LogLine* line : ranked) {
    if (taken.size() >= cap) return;
    take(line);
  }
}

std::uint64_t select_warnings(const std::vector<const LogLine*>& warnings, const LogCompressorConfig& c,
                              SelectedSet& selected) {
  std::vector<const LogLine*> kept;
  std::uint64_t dropped = 0;
  if (c.dedupe_warnings) {
    absl::flat_hash_set<std::string> keys;
    for (const LogLine* line : warnings) {
      if (keys.insert(rules::warning_key(line->text)).second) {
        kept.push_back(line);
      } else {
        ++dropped;
      }
    }
  } else {
    kept = warnings;
  }
  for (std::size_t i = 0; i < kept.size() && i < c.max_warnings; ++i) selected.insert(*kept[i]);
  return dropped;
}

std::uint64_t select_traces(const std::vector<std::vector<const LogLine*>>& blocks, const LogCompressorConfig& c,
                            Selection& selection) {
  const std::uint64_t max_lines = c.stack_trace_max_lines;
  std::uint64_t kept = 0;
  for (std::size_t b = 0; b < blocks.size() && b < c.max_stack_traces; ++b) {
    const std::vector<const LogLine*>& block = blocks[b];
    ++kept;
    if (!c.collapse_runtime_frames || block.size() <= max_lines) {
      for (std::size_t i = 0; i < block.size() && i < max_lines; ++i) selection.lines.insert(*block[i]);
      continue;
    }
    const std::vector<LogLine> output = collapse_trace(block, c, selection);
    for (std::size_t i = 0; i < output.size() && i < max_lines; ++i) selection.lines.insert(output[i]);
  }
  return kept;
}

void add_context(const std::vector<LogLine>& lines, std::uint64_t context_lines, Selection& selection) {
  SelectedSet& selected = selection.lines;
  std::vector<std::size_t> centres;
  centres.reserve(selected.size());
  for (const auto& [index, line] : selected.lines()) centres.push_back(index);
  const std::size_t context = static_cast<std::size_t>(std::min<std::uint64_t>(context_lines, lines.size()));
  for (std::size_t centre : centres) {
    const std::size_t first = centre >= context ? centre - context : 0;
    const std::size_t last = std::min(lines.size() - 1, centre + context);
    for (std::size_t i = first; i <= last; ++i) {
      if (i == centre || selected.contains(i) || selection.collapsed.contains(i)) continue;
      selected.insert(lines[i]);
    }
  }
}

void keep_best(std::size_t k, SelectedSet& selected) {
  if (selected.size() <= k) return;
  std::vector<const LogLine*> ranked;
  ranked.reserve(selected.size());
  for (const auto& [index, line] : selected.lines()) ranked.push_back(&line);
  std::sort(ranked.begin(), ranked.end(), by_score_then_index);
  absl::flat_hash_set<std::size_t> keep;
  for (std::size_t i = 0; i < k; ++i) keep.insert(ranked[i]->index);
  std::erase_if(selected.lines(), [&](const auto& entry) { return !keep.contains(entry.first); });
}

}  // namespace pendrel::transforms::log_compressor
