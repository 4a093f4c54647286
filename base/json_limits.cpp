/*
 * Scans the text once as bytes, tracking only whether it is inside a string and how many brackets
 * are open; it does not validate JSON.
 */
#include "base/json_limits.h"

namespace ivz {

std::optional<std::string> json_limit_violation(std::string_view text, std::size_t max_bytes,
                                                std::size_t max_depth) {
  if (text.size() > max_bytes) {
    return "the document is larger than " + std::to_string(max_bytes) + " bytes";
  }
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // An escaped quote must not end the string: in "a\"[" the bracket still belongs to the text
      // and is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // With a limit of 2, "[[" passes and a third "[" fails.
        if (++depth > max_depth) {
          return "the document nests deeper than " + std::to_string(max_depth) + " levels";
        }
        break;
      case ']':
      case '}':
        // Unbalanced closers are the parser's to report.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace ivz
