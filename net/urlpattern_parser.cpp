#include "net/urlpattern_parser.h"

#include <optional>

#include "net/url_text.h"

namespace ivz::net::urlpattern {
namespace {

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

bool is_ascii_code_point(char32_t c) { return c < 0x80; }

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run();

 private:
  char32_t seek_and_get_next(std::size_t at) {
    next_index_ = at + 1;
    return input_[at];
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back({type, index_, to_utf8(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_default_length(type, next_index_, index_); }
  // False in strict mode: the caller stops with an error.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) return false;
    add_default_length(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }
  bool name();
  bool regexp();

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
};

bool Tokenizer::name() {
  std::size_t name_position = next_index_;
  std::size_t name_start = name_position;
  while (name_position < input_.size()) {
    char32_t cp = seek_and_get_next(name_position);
    if (!is_valid_name_code_point(cp, name_position == name_start)) break;
    name_position = next_index_;
  }
  if (name_position <= name_start) return tokenizing_error(name_start, index_);
  add(TokenType::kName, name_position, name_start, name_position - name_start);
  return true;
}

bool Tokenizer::regexp() {
  int depth = 1;
  std::size_t regexp_position = next_index_;
  std::size_t regexp_start = regexp_position;
  bool error = false;
  while (regexp_position < input_.size()) {
    char32_t cp = seek_and_get_next(regexp_position);
    if (!is_ascii_code_point(cp) || (regexp_position == regexp_start && cp == '?')) {
      error = true;
      break;
    }
    if (cp == '\\') {
      if (regexp_position == input_.size() - 1) {
        error = true;
        break;
      }
      cp = seek_and_get_next(next_index_);
      if (!is_ascii_code_point(cp)) {
        error = true;
        break;
      }
      regexp_position = next_index_;
      continue;
    }
    if (cp == ')') {
      if (--depth == 0) {
        regexp_position = next_index_;
        break;
      }
    } else if (cp == '(') {
      ++depth;
      if (regexp_position == input_.size() - 1) {
        error = true;
        break;
      }
      std::size_t temporary = next_index_;
      if (seek_and_get_next(temporary) != '?') {
        error = true;
        break;
      }
      next_index_ = temporary;
    }
    regexp_position = next_index_;
  }
  if (error || depth != 0) return tokenizing_error(regexp_start, index_);
  std::size_t length = regexp_position - regexp_start - 1;
  if (length == 0) return tokenizing_error(regexp_start, index_);
  add(TokenType::kRegexp, regexp_position, regexp_start, length);
  return true;
}

Result<std::vector<Token>> Tokenizer::run() {
  while (index_ < input_.size()) {
    char32_t cp = seek_and_get_next(index_);
    bool ok = true;
    switch (cp) {
      case '*':
        add_default(TokenType::kAsterisk);
        break;
      case '+':
      case '?':
        add_default(TokenType::kOtherModifier);
        break;
      case '\\': {
        if (index_ == input_.size() - 1) {
          ok = tokenizing_error(next_index_, index_);
          break;
        }
        std::size_t escaped_index = next_index_;
        seek_and_get_next(escaped_index);
        add(TokenType::kEscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
        break;
      }
      case '{':
        add_default(TokenType::kOpen);
        break;
      case '}':
        add_default(TokenType::kClose);
        break;
      case ':':
        ok = name();
        break;
      case '(':
        ok = regexp();
        break;
      default:
        add_default(TokenType::kChar);
        break;
    }
    if (!ok) return make_error("invalid pattern syntax at position " + std::to_string(index_));
  }
  add_default_length(TokenType::kEnd, index_, index_);
  return std::move(tokens_);
}

std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)),
        options_(options) {}

  Result<std::vector<Part>> run();

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (!token) token = try_consume(TokenType::kEscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }
  Result<void> maybe_add_pending_fixed_value();
  Result<void> add_part(std::string prefix, const Token* name, const Token* regexp_or_wildcard,
                        std::string suffix, const Token* modifier);
  bool is_duplicate_name(const std::string& name) const {
    for (const Part& part : parts_)
      if (part.name == name) return true;
    return false;
  }

  std::vector<Token> tokens_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  const Options& options_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

Result<void> PatternParser::maybe_add_pending_fixed_value() {
  if (pending_fixed_value_.empty()) return {};
  auto encoded = encode_(pending_fixed_value_);
  if (!encoded) return encoded.failure();
  pending_fixed_value_.clear();
  parts_.push_back({PartType::kFixedText, std::move(*encoded), Modifier::kNone, "", "", ""});
  return {};
}

Result<void> PatternParser::add_part(std::string prefix, const Token* name,
                                     const Token* regexp_or_wildcard, std::string suffix,
                                     const Token* modifier_token) {
  Modifier modifier = Modifier::kNone;
  if (modifier_token) {
    modifier = modifier_token->value == "?"   ? Modifier::kOptional
               : modifier_token->value == "*" ? Modifier::kZeroOrMore
                                              : Modifier::kOneOrMore;
  }
  if (!name && !regexp_or_wildcard && modifier == Modifier::kNone) {
    pending_fixed_value_ += prefix;
    return {};
  }
  if (auto r = maybe_add_pending_fixed_value(); !r) return r;
  if (!name && !regexp_or_wildcard) {
    if (prefix.empty()) return {};
    auto encoded = encode_(prefix);
    if (!encoded) return encoded.failure();
    parts_.push_back({PartType::kFixedText, std::move(*encoded), modifier, "", "", ""});
    return {};
  }
  std::string regexp_value;
  if (!regexp_or_wildcard)
    regexp_value = segment_wildcard_;
  else if (regexp_or_wildcard->type == TokenType::kAsterisk)
    regexp_value = kFullWildcardRegexp;
  else
    regexp_value = regexp_or_wildcard->value;
  PartType type = PartType::kRegexp;
  if (regexp_value == segment_wildcard_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  std::string part_name;
  if (name)
    part_name = name->value;
  else
    part_name = std::to_string(next_numeric_name_++);
  if (is_duplicate_name(part_name)) return make_error("duplicate group name '" + part_name + "'");
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return encoded_prefix.failure();
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return encoded_suffix.failure();
  parts_.push_back({type, std::move(regexp_value), modifier, std::move(part_name),
                    std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return {};
}

Result<std::vector<Part>> PatternParser::run() {
  while (index_ < tokens_.size()) {
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? char_token->value : "";
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (auto r = maybe_add_pending_fixed_value(); !r) return r.failure();
      const Token* modifier = try_consume_modifier();
      if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) {
        return r.failure();
      }
      continue;
    }
    const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
    if (fixed) {
      pending_fixed_value_ += fixed->value;
      continue;
    }
    if (try_consume(TokenType::kOpen)) {
      std::string prefix = consume_text();
      const Token* name = try_consume(TokenType::kName);
      const Token* regexp = try_consume_regexp_or_wildcard(name);
      std::string suffix = consume_text();
      if (!try_consume(TokenType::kClose)) return make_error("expected '}'");
      const Token* modifier = try_consume_modifier();
      if (auto r = add_part(prefix, name, regexp, suffix, modifier); !r) {
        return r.failure();
      }
      continue;
    }
    if (auto r = maybe_add_pending_fixed_value(); !r) return r.failure();
    if (!try_consume(TokenType::kEnd)) return make_error("unexpected token in pattern");
  }
  return std::move(parts_);
}

std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::kNone:
      return "";
    case Modifier::kOptional:
      return "?";
    case Modifier::kZeroOrMore:
      return "*";
    case Modifier::kOneOrMore:
      return "+";
  }
  return "";
}

char32_t first_code_point(std::string_view text) {
  std::size_t pos = 0;
  return next_code_point(text, pos);
}

char32_t last_code_point(std::string_view text) {
  std::u32string cps = to_code_points(text);
  return cps.back();
}

}  // namespace

Options default_options() { return {"", "", false}; }
Options hostname_options() { return {".", "", false}; }
Options pathname_options() { return {"/", "/", false}; }

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) out += next_code_point(utf8, i);
  return out;
}

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp < 0x80) {
    if (is_ascii_alpha(static_cast<int>(cp)) || cp == '$' || cp == '_') return true;
    return !first && is_ascii_digit(static_cast<int>(cp));
  }
  if (!first && (cp == 0x200C || cp == 0x200D)) return true;
  // Ranges of the common scripts stand in for the full ID_Start and
  // ID_Continue tables: letters start a name; marks and selectors continue it.
  struct Span {
    char32_t lo, hi;
  };
  static constexpr Span kStart[] = {
      {0xAA, 0xAA},       {0xB5, 0xB5},     {0xBA, 0xBA},     {0xC0, 0xD6},     {0xD8, 0xF6},
      {0xF8, 0x2C1},      {0x370, 0x374},   {0x376, 0x3FF},   {0x400, 0x481},   {0x48A, 0x52F},
      {0x531, 0x556},     {0x561, 0x587},   {0x5D0, 0x5EA},   {0x620, 0x64A},   {0x904, 0x939},
      {0x1E00, 0x1FFF},   {0x2118, 0x2118}, {0x212E, 0x212E}, {0x3041, 0x3096}, {0x309B, 0x309C},
      {0x30A1, 0x30FA},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0x10400, 0x1049D},
      {0x20000, 0x2FA1D},
  };
  static constexpr Span kContinue[] = {
      {0x300, 0x36F}, {0x483, 0x487},   {0x591, 0x5BD},
      {0x64B, 0x669}, {0xFE00, 0xFE0F}, {0xE0100, 0xE01EF},
  };
  for (const Span& s : kStart)
    if (cp >= s.lo && cp <= s.hi) return true;
  if (first) return false;
  for (const Span& s : kContinue)
    if (cp >= s.lo && cp <= s.hi) return true;
  return false;
}

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::kStrict);
  if (!tokens) return tokens.failure();
  return PatternParser(std::move(*tokens), options, encode).run();
}

std::string escape_pattern_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (c == '+' || c == '*' || c == '?' || c == ':' || c == '{' || c == '}' || c == '(' ||
        c == ')' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string escape_regexp_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (c == '.' || c == '+' || c == '*' || c == '?' || c == '^' || c == '$' || c == '{' ||
        c == '}' || c == '(' || c == ')' || c == '[' || c == ']' || c == '|' || c == '/' ||
        c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

GeneratedRegex generate_regex(const std::vector<Part>& parts, const Options& options) {
  GeneratedRegex result{"^", {}};
  for (const Part& part : parts) {
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result.source += escape_regexp_string(part.value);
      } else {
        result.source += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
      }
      continue;
    }
    result.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard)
      value = segment_wildcard_regexp(options);
    else if (part.type == PartType::kFullWildcard)
      value = kFullWildcardRegexp;
    bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single)
        result.source += "(" + value + ")" + std::string(modifier);
      else
        result.source += "((?:" + value + ")" + std::string(modifier) + ")";
      continue;
    }
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result.source += "(?:" + prefix + "(" + value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    result.source += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value +
                     "))*)" + suffix + ")";
    if (part.modifier == Modifier::kZeroOrMore) result.source += "?";
  }
  result.source += "$";
  return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + std::string(modifier);
      }
      continue;
    }
    bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
           previous->modifier != Modifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += std::string(modifier);
  }
  return result;
}

}  // namespace ivz::net::urlpattern
