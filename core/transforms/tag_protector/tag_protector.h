// Protection of custom workflow tags against lossy compression.
//
// Coding agents wrap parts of their prompts in tag-like markup whose names
// are not HTML element names. protect_tags takes such tags (or whole tagged
// elements) out of a text and leaves an opaque placeholder in their place;
// restore_tags splices them back after the text was compressed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendrel::transforms::tag_protector {

// A removed piece: the placeholder that stands for it and its exact bytes.
using Block = std::pair<std::string, std::string>;

struct ProtectedText {
  std::string text;           // the input with every protected span replaced
  std::vector<Block> blocks;  // in placeholder order
};

// Replaces the custom tags of `text` with placeholders "{{PENDREL_TAG_<i>}}"
// (another prefix when the text already holds that one). By default each
// closed custom element is protected whole (nested ones collapse into the
// outermost) and self-closing custom tags alone; with
// `compress_tagged_content` only the tags are protected and the content
// between them stays in the text. HTML element names are never protected;
// malformed markup, orphan closing tags and (by default) unclosed opening
// tags stay text. Any bytes; never throws on input.
ProtectedText protect_tags(std::string_view text, bool compress_tagged_content);

// Puts the blocks back: for each block in order, every occurrence of its
// placeholder is replaced by its bytes. A block whose placeholder no longer
// occurs is dropped and reported as an ERROR event
// ("tag placeholder lost during compression — wrap discarded").
std::string restore_tags(std::string_view text, const std::vector<Block>& blocks);

// restore_tags done literally, one search of the whole text per block: the
// plain form restore_tags must agree with (restore_tags takes one pass over
// the text whenever that gives the same text and events).
std::string restore_tags_block_by_block(std::string_view text, const std::vector<Block>& blocks);

}  // namespace pendrel::transforms::tag_protector
