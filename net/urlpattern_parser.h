// The pattern-string side of URL Pattern: tokenizer, part list, and the two
// things generated from a part list (the regular expression and the
// normalised pattern string).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ivz::net::urlpattern {

enum class TokenType : std::uint8_t {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // in code points
  std::string value;
};

enum class TokenizePolicy : std::uint8_t { kStrict, kLenient };

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType : std::uint8_t { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier : std::uint8_t { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// Delimiter and prefix code points of a component ("" when it has none).
struct Options {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// Canonicalises a piece of fixed text of one component; an error refuses the pattern.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

struct GeneratedRegex {
  std::string source;
  std::vector<std::string> names;
};
GeneratedRegex generate_regex(const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

// The code points allowed in a group name (first, or later).
bool is_valid_name_code_point(char32_t cp, bool first);

std::u32string to_code_points(std::string_view utf8);

constexpr std::string_view kFullWildcardRegexp = ".*";

}  // namespace ivz::net::urlpattern
