// The two shapes in which callers hand items to the sizer: a list of views,
// or the lines of one text (which saves a view per line on large logs).
// Both are read front to back, as often as the steps need.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/lines.h"

namespace pendrel::transforms::adaptive_sizer {

// Items given as views.
class ItemViews {
 public:
  explicit ItemViews(std::span<const std::string_view> items) : items_(items) {}

  std::size_t size() const { return items_.size(); }

  // Reads the items in order.
  class Reader {
   public:
    explicit Reader(std::span<const std::string_view> items) : items_(items) {}
    // The next item, or false after the last.
    bool next(std::string_view& item) {
      if (at_ == items_.size()) return false;
      item = items_[at_++];
      return true;
    }

   private:
    std::span<const std::string_view> items_;
    std::size_t at_ = 0;
  };
  Reader reader() const { return Reader(items_); }

  // The length of the items joined by line feeds.
  std::size_t joined_size() const {
    std::size_t size = items_.empty() ? 0 : items_.size() - 1;
    for (std::string_view item : items_) size += item.size();
    return size;
  }

  // The items joined by line feeds, and the first `k` of them joined the
  // same way (a prefix of the first); built in `buffer`.
  std::pair<std::string_view, std::string_view> joined(std::size_t k, std::string& buffer) const {
    buffer.clear();
    buffer.reserve(joined_size());
    std::size_t head_size = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (i > 0) buffer.push_back('\n');
      buffer.append(items_[i]);
      if (i + 1 == k) head_size = buffer.size();
    }
    return {buffer, std::string_view(buffer).substr(0, head_size)};
  }

 private:
  std::span<const std::string_view> items_;
};

// The lines of a text, as text::split_lines cuts it: joined by line feeds
// they are the text itself.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text), count_(text::count_lines(text)) {}

  std::size_t size() const { return count_; }

  class Reader {
   public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool next(std::string_view& item) {
      if (done_) return false;
      const std::size_t end = text_.find('\n', at_);
      if (end == std::string_view::npos) {
        item = text_.substr(at_);
        done_ = true;
      } else {
        item = text_.substr(at_, end - at_);
        at_ = end + 1;
      }
      return true;
    }

   private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool done_ = false;
  };
  Reader reader() const { return Reader(text_); }

  std::size_t joined_size() const { return text_.size(); }

  std::pair<std::string_view, std::string_view> joined(std::size_t k, std::string&) const {
    std::size_t head_size = 0;
    if (k >= count_) {
      head_size = text_.size();
    } else if (k > 0) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < k; ++i) at = text_.find('\n', at) + 1;
      head_size = at - 1;
    }
    return {text_, text_.substr(0, head_size)};
  }

 private:
  std::string_view text_;
  std::size_t count_;
};

}  // namespace pendrel::transforms::adaptive_sizer
