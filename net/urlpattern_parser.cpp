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

// https://urlpattern.spec.whatwg.org/#tokenizer: the tokenize algorithm over
// code points, with its helpers as members. index_ and next_index_ are the
// standard's index and next index; a member's bool result is false where the
// standard throws (a tokenizing error under the strict policy).
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run();

 private:
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point (with
  // #get-the-next-code-point): next index to `at`, then read and step past it.
  char32_t seek_and_get_next(std::size_t at) {
    next_index_ = at + 1;
    return input_[at];
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back({type, index_, to_utf8(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  void add_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  void add_default(TokenType type) { add_default_length(type, next_index_, index_); }
  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error: "If
  // tokenizer's policy is "strict", then throw" (false here: the caller stops
  // with an error); otherwise an "invalid-char" token.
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

// https://urlpattern.spec.whatwg.org/#tokenize, the steps for U+003A (:): the
// name code points after it make a "name" token.
bool Tokenizer::name() {
  // "Let name position be tokenizer's next index." "Let name start be name
  // position."
  std::size_t name_position = next_index_;
  std::size_t name_start = name_position;
  // While inside the input: take the next code point; stop at the first that
  // is not a valid name code point (a first one, at name start).
  while (name_position < input_.size()) {
    char32_t cp = seek_and_get_next(name_position);
    if (!is_valid_name_code_point(cp, name_position == name_start)) break;
    name_position = next_index_;
  }
  // "If name position is less than or equal to name start": a tokenizing error.
  if (name_position <= name_start) return tokenizing_error(name_start, index_);
  // "Run add a token with default length given tokenizer, "name", name
  // position, and name start."
  add(TokenType::kName, name_position, name_start, name_position - name_start);
  return true;
}

// https://urlpattern.spec.whatwg.org/#tokenize, the steps for U+0028 ((): up
// to the matching ")" a "regexp" token. Every error of the loop is processed
// with (regexp start, index), so it is processed once, after the loop.
bool Tokenizer::regexp() {
  // "Let depth be 1", regexp position and regexp start the next index, "Let
  // error be false".
  int depth = 1;
  std::size_t regexp_position = next_index_;
  std::size_t regexp_start = regexp_position;
  bool error = false;
  while (regexp_position < input_.size()) {
    char32_t cp = seek_and_get_next(regexp_position);
    // A code point that is not ASCII, or a "?" first: error.
    if (!is_ascii_code_point(cp) || (regexp_position == regexp_start && cp == '?')) {
      error = true;
      break;
    }
    // "\": it may not end the input, and the escaped code point must be ASCII;
    // both are taken, and the loop continues.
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
      // ")": "Decrement depth by 1"; at 0 the regexp ends after it.
      if (--depth == 0) {
        regexp_position = next_index_;
        break;
      }
    } else if (cp == '(') {
      // "(": "Increment depth by 1"; it may not end the input, and must be
      // followed by "?" (a group inside may not capture), which is not taken
      // yet.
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
    // "Set regexp position to tokenizer's next index."
    regexp_position = next_index_;
  }
  // "If error is true continue"; "If depth is not zero": a tokenizing error.
  if (error || depth != 0) return tokenizing_error(regexp_start, index_);
  // "Let regexp length be regexp position − regexp start − 1"; zero is an error.
  std::size_t length = regexp_position - regexp_start - 1;
  if (length == 0) return tokenizing_error(regexp_start, index_);
  // "Run add a token given tokenizer, "regexp", regexp position, regexp start,
  // and regexp length."
  add(TokenType::kRegexp, regexp_position, regexp_start, length);
  return true;
}

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> Tokenizer::run() {
  // "While tokenizer's index is less than tokenizer's input's code point
  // length": seek to the index and switch on the code point there.
  while (index_ < input_.size()) {
    char32_t cp = seek_and_get_next(index_);
    bool ok = true;
    switch (cp) {
      case '*':
        // "U+002A (*)": an "asterisk" token.
        add_default(TokenType::kAsterisk);
        break;
      case '+':
      case '?':
        // "U+002B (+) or U+003F (?)": an "other-modifier" token.
        add_default(TokenType::kOtherModifier);
        break;
      case '\\': {
        // "U+005C (\)": last in the input it is a tokenizing error; otherwise
        // the next code point is an "escaped-char" token.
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
        // "U+007B ({)": an "open" token.
        add_default(TokenType::kOpen);
        break;
      case '}':
        // "U+007D (})": a "close" token.
        add_default(TokenType::kClose);
        break;
      case ':':
        // "U+003A (:)": a "name" token.
        ok = name();
        break;
      case '(':
        // "U+0028 (()": a "regexp" token.
        ok = regexp();
        break;
      default:
        // Anything else: a "char" token.
        add_default(TokenType::kChar);
        break;
    }
    if (!ok) return make_error("invalid pattern syntax at position " + std::to_string(index_));
  }
  // "Run add a token with default length given tokenizer, "end", tokenizer's
  // index, and tokenizer's index."
  add_default_length(TokenType::kEnd, index_, index_);
  return std::move(tokens_);
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp:
// "[^", the escaped delimiter code point, "]+?".
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser: the state of parse a
// pattern string, with its helpers as members. A Result error is where the
// standard throws a TypeError.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)),
        options_(options) {}

  Result<std::vector<Part>> run();

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token:
  // "other-modifier", else "asterisk".
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token:
  // "regexp"; without a name token, else "asterisk".
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  // https://urlpattern.spec.whatwg.org/#consume-text: the values of the
  // "char" and "escaped-char" tokens that follow, joined.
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
  // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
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

// https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
Result<void> PatternParser::maybe_add_pending_fixed_value() {
  // 1. Nothing pending: return.
  if (pending_fixed_value_.empty()) return {};
  // 2 to 5. Encode it (the encoding callback may refuse it), empty it, and
  // append a "fixed-text" part without a modifier.
  auto encoded = encode_(pending_fixed_value_);
  if (!encoded) return encoded.failure();
  pending_fixed_value_.clear();
  parts_.push_back({PartType::kFixedText, std::move(*encoded), Modifier::kNone, "", "", ""});
  return {};
}

Result<void> PatternParser::add_part(std::string prefix, const Token* name,
                                     const Token* regexp_or_wildcard, std::string suffix,
                                     const Token* modifier_token) {
  // https://urlpattern.spec.whatwg.org/#add-a-part
  // 1 and 2. The modifier from the modifier token: "?", "*" or "+".
  Modifier modifier = Modifier::kNone;
  if (modifier_token) {
    modifier = modifier_token->value == "?"   ? Modifier::kOptional
               : modifier_token->value == "*" ? Modifier::kZeroOrMore
                                              : Modifier::kOneOrMore;
  }
  // 3. A "{foo}" grouping: its text joins the pending fixed value.
  if (!name && !regexp_or_wildcard && modifier == Modifier::kNone) {
    pending_fixed_value_ += prefix;
    return {};
  }
  // 4. "Run maybe add a part from the pending fixed value given parser."
  if (auto r = maybe_add_pending_fixed_value(); !r) return r;
  // 5. A "{foo}?" grouping: its text, encoded, is a "fixed-text" part with the
  // modifier (nothing when the text is empty).
  if (!name && !regexp_or_wildcard) {
    if (prefix.empty()) return {};
    auto encoded = encode_(prefix);
    if (!encoded) return encoded.failure();
    parts_.push_back({PartType::kFixedText, std::move(*encoded), modifier, "", "", ""});
    return {};
  }
  // 6 to 9. The regexp value: the segment wildcard without a token, the full
  // wildcard for "*", otherwise the regexp token's value.
  std::string regexp_value;
  if (!regexp_or_wildcard)
    regexp_value = segment_wildcard_;
  else if (regexp_or_wildcard->type == TokenType::kAsterisk)
    regexp_value = kFullWildcardRegexp;
  else
    regexp_value = regexp_or_wildcard->value;
  // 10 to 12. The part type follows from the regexp value, so "(.*)" is a
  // full wildcard as "*" is; a wildcard keeps an empty value.
  PartType type = PartType::kRegexp;
  if (regexp_value == segment_wildcard_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  // 13 to 15. The name: the name token's, else the next numeric name.
  std::string part_name;
  if (name)
    part_name = name->value;
  else
    part_name = std::to_string(next_numeric_name_++);
  // 16. "If the result of running is a duplicate name given parser and name is
  // true, then throw a TypeError."
  if (is_duplicate_name(part_name)) return make_error("duplicate group name '" + part_name + "'");
  // 17 to 20. Encode prefix and suffix, and append the part.
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return encoded_prefix.failure();
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return encoded_suffix.failure();
  parts_.push_back({type, std::move(regexp_value), modifier, std::move(part_name),
                    std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string, step 3 onwards
// (the loop over the token list).
Result<std::vector<Part>> PatternParser::run() {
  while (index_ < tokens_.size()) {
    // 3.1 to 3.3. Look for <prefix char><name><regexp or wildcard>.
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    // 3.4. "If name token is not null or regexp or wildcard token is not null":
    // a matching group, added at once.
    if (name_token || regexp_or_wildcard) {
      // 3.4.1 to 3.4.3. The char is the prefix only when it is the options'
      // prefix code point; otherwise it is pending fixed text.
      std::string prefix = char_token ? char_token->value : "";
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // 3.4.4 to 3.4.7. Flush the pending text, take a modifier, add the part.
      if (auto r = maybe_add_pending_fixed_value(); !r) return r.failure();
      const Token* modifier = try_consume_modifier();
      if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) {
        return r.failure();
      }
      continue;
    }
    // 3.5 to 3.7. No group: a "char" or "escaped-char" token is buffered as
    // pending fixed text.
    const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
    if (fixed) {
      pending_fixed_value_ += fixed->value;
      continue;
    }
    // 3.8 and 3.9. "{" <prefix text><name><regexp or wildcard><suffix text>
    // "}" <modifier>: the close token is required.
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
    // 3.10 and 3.11. Flush the pending text; what remains must be the "end"
    // token ("consume a required token").
    if (auto r = maybe_add_pending_fixed_value(); !r) return r.failure();
    if (!try_consume(TokenType::kEnd)) return make_error("unexpected token in pattern");
  }
  // 4. "Return parser's part list."
  return std::move(parts_);
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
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

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point: in
// IdentifierStart when first, otherwise in IdentifierPart.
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

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string: 1. a parser
// with the encoding callback and the segment wildcard regexp; 2. its token
// list from the strict tokenizer; 3 and 4 in PatternParser::run.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::kStrict);
  if (!tokens) return tokens.failure();
  return PatternParser(std::move(*tokens), options, encode).run();
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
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

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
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

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
GeneratedRegex generate_regex(const std::vector<Part>& parts, const Options& options) {
  // 1 and 2. "Let result be "^"", and an empty name list.
  GeneratedRegex result{"^", {}};
  // 3. For each part:
  for (const Part& part : parts) {
    std::string_view modifier = modifier_string(part.modifier);
    // 3.1. Fixed text: escaped; with a modifier, "(?:<fixed text>)<modifier>".
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result.source += escape_regexp_string(part.value);
      } else {
        result.source += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
      }
      continue;
    }
    // 3.2 and 3.3. A matching group: its name goes to the name list.
    result.names.push_back(part.name);
    // 3.4 to 3.6. The regexp value; the wildcards get theirs back.
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard)
      value = segment_wildcard_regexp(options);
    else if (part.type == PartType::kFullWildcard)
      value = kFullWildcardRegexp;
    bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
    // 3.7. No prefix or suffix: "(<regexp value>)<modifier>", or for a
    // repeating modifier "((?:<regexp value>)<modifier>)".
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single)
        result.source += "(" + value + ")" + std::string(modifier);
      else
        result.source += "((?:" + value + ")" + std::string(modifier) + ")";
      continue;
    }
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    // 3.8. Not repeating: "(?:<prefix>(<regexp value>)<suffix>)<modifier>".
    if (single) {
      result.source += "(?:" + prefix + "(" + value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    // 3.9 to 3.23. Repeating, with a prefix or suffix: the first value without
    // the prefix, the later ones with suffix and prefix between them:
    // "(?:<prefix>((?:<value>)(?:<suffix><prefix>(?:<value>))*)<suffix>)",
    // and "?" after it for zero or more.
    result.source += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value +
                     "))*)" + suffix + ")";
    if (part.modifier == Modifier::kZeroOrMore) result.source += "?";
  }
  // 4 and 5. "Append "$" to the end of result." Return it with the name list.
  result.source += "$";
  return result;
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string: the
// normalised pattern text of a part list.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  // 3. For each index: the part, the previous and the next part (or null).
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    std::string_view modifier = modifier_string(part.modifier);
    // 3.4. Fixed text: escaped; with a modifier "{<text>}<modifier>".
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + std::string(modifier);
      }
      continue;
    }
    // 3.5. "Let custom name be true if part's name[0] is not an ASCII digit".
    bool custom_name = !is_ascii_digit(part.name[0]);
    // 3.6. Grouping is needed for a suffix, or a prefix other than the
    // options' prefix code point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // 3.7. A bare ":name" followed by text that would read as more of the name,
    // or by a numbered group, needs grouping too.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // 3.8. So does a part without a prefix after fixed text ending in the
    // prefix code point.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    // 3.10 to 3.12. "{", the escaped prefix, ":" and the name if custom.
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    // 3.13 to 3.15. "(<regexp>)"; a numbered segment wildcard as its regexp; a
    // full wildcard as "*" where that cannot be misread, otherwise "(.*)".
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
    // 3.16. A "\" keeps a suffix from reading as more of a custom name.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    // 3.17 to 3.19. The escaped suffix, "}", the modifier.
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += std::string(modifier);
  }
  return result;
}

}  // namespace ivz::net::urlpattern
