/*
 * Compiles a regular expression to a small instruction program and runs it over code points with a
 * thread-list simulation instead of backtracking. RegexCompiler parses the pattern by recursive
 * descent into a Node tree, with character sets already resolved to ranges, then walks the tree to
 * fill a PatternRegex. PatternRegex::exec decodes the input, lets PikeVm advance its threads
 * through that program in step, and turns the winning capture slots back into byte substrings. The
 * order of threads carries the preference between alternatives and between greedy and lazy
 * repeats, so code that emits or follows splits must keep it.
 */
#include "net/urlpattern_regex.h"

#include <algorithm>
#include <memory>

#include "net/url_text.h"

namespace ivz::net {

using Range = PatternRegex::Range;
using Set = std::vector<Range>;
using Op = PatternRegex::Instruction::Op;

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Groups and nested classes share this limit, since both pass their depth down the recursive
// parser; it bounds the call stack.
constexpr int kMaxNesting = 64;
// Repeats are expanded by copying their body, so nested counts multiply: (?:a{1000}){1000} would
// need over a million instructions and is refused here.
constexpr std::size_t kMaxProgram = 20000;
constexpr int kMaxRepeat = 1000;
// Being negative, it passes the "max > kMaxRepeat" test, and parse_quantifier exempts it from the
// "max < min" test.
constexpr int kInfinite = -1;

// Sorts ranges and merges those that overlap or touch, so {0-4},{5-9} becomes {0-9}. The sorted,
// disjoint form is what complement() and contains() depend on.
Set normalize(Set set) {
  std::sort(set.begin(), set.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
  Set out;
  for (const Range& r : set) {
    if (!out.empty() && r.lo <= out.back().hi + 1) {
      out.back().hi = std::max(out.back().hi, r.hi);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Walks the gaps between ranges, so the input must be normalized. For {0-9} it gives {0, 0x2F} and
// {0x3A, 0x10FFFF}; an empty set gives the whole code point range.
Set complement(const Set& set) {
  Set out;
  char32_t next = 0;
  for (const Range& r : set) {
    if (r.lo > next) out.push_back({next, r.lo - 1});
    next = r.hi + 1;
  }
  if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
  return out;
}

Set unite(Set a, const Set& b) {
  a.insert(a.end(), b.begin(), b.end());
  return normalize(std::move(a));
}

Set intersect(const Set& a, const Set& b) {
  Set out;
  for (const Range& x : a) {
    for (const Range& y : b) {
      char32_t lo = std::max(x.lo, y.lo), hi = std::min(x.hi, y.hi);
      if (lo <= hi) out.push_back({lo, hi});
    }
  }
  return normalize(std::move(out));
}

// Only b has to be normalized here, because it goes through complement().
Set subtract(const Set& a, const Set& b) { return intersect(a, complement(b)); }

bool contains(const Set& set, char32_t c) {
  // Finds the first range that starts after c; the range just before it is the one candidate that
  // can hold c. This works only on sorted, disjoint ranges.
  auto it = std::upper_bound(set.begin(), set.end(), c,
                             [](char32_t v, const Range& r) { return v < r.lo; });
  return it != set.begin() && std::prev(it)->hi >= c;
}

// Simple case pairs: [upper_lo, upper_hi] maps to lower by adding `delta`.
struct CasePair {
  char32_t lo, hi, delta;
};
// Gaps are deliberate in effect: 0xD7 and 0x3A2 have no partner at this distance, so their blocks
// are split around them. Letters outside these blocks match case-sensitively even when case is
// ignored.
constexpr CasePair kCasePairs[] = {
    {'A', 'Z', 32},     {0xC0, 0xD6, 32},   {0xD8, 0xDE, 32},   {0x391, 0x3A1, 32},
    {0x3A3, 0x3AB, 32}, {0x410, 0x42F, 32}, {0x400, 0x40F, 80},
};

// One pass is enough because the upper and lower blocks do not overlap and pair one to one. With
// {A-C} the extra range is {a-c}, and the result comes back normalized.
Set case_close(const Set& set) {
  Set extra;
  for (const CasePair& p : kCasePairs) {
    // Upper-case letters in the set add their lower-case forms, and back.
    Set upper = intersect(set, {{p.lo, p.hi}});
    for (const Range& r : upper) extra.push_back({r.lo + p.delta, r.hi + p.delta});
    Set lower = intersect(set, {{p.lo + p.delta, p.hi + p.delta}});
    for (const Range& r : lower) extra.push_back({r.lo - p.delta, r.hi - p.delta});
  }
  return unite(set, extra);
}

// This set and the three below are built on first use and then shared, so callers receive a const
// reference and copy it before changing it.
const Set& digit_set() {
  static const Set s = {{'0', '9'}};
  return s;
}
const Set& word_set() {
  static const Set s = normalize({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
  return s;
}
const Set& space_set() {
  static const Set s = normalize({{'\t', '\r'},
                                  {' ', ' '},
                                  {0xA0, 0xA0},
                                  {0x1680, 0x1680},
                                  {0x2000, 0x200A},
                                  {0x2028, 0x2029},
                                  {0x202F, 0x202F},
                                  {0x205F, 0x205F},
                                  {0x3000, 0x3000},
                                  {0xFEFF, 0xFEFF}});
  return s;
}
const Set& dot_set() {
  static const Set s = complement(normalize({{'\n', '\n'}, {'\r', '\r'}, {0x2028, 0x2029}}));
  return s;
}

bool is_syntax_character(char32_t c) {
  return c == '^' || c == '$' || c == '\\' || c == '.' || c == '*' || c == '+' || c == '?' ||
         c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '|' ||
         c == '/';
}

bool is_word(char32_t c) { return contains(word_set(), c); }

// The kind decides which fields count: set for kSet, min, max and greedy for kRepeat, group for
// kGroup, assertion for kAssert. A kRepeat or kGroup has exactly one child.
struct Node {
  enum class Kind : std::uint8_t { kEmpty, kSet, kConcat, kAlt, kRepeat, kGroup, kAssert };
  Kind kind = Kind::kEmpty;
  Set set;
  std::vector<std::unique_ptr<Node>> children;
  int min = 0, max = 0;
  bool greedy = true;
  int group = -1;  // capture index, -1 for a non-capturing group
  Op assertion = Op::kBegin;
};
using NodePtr = std::unique_ptr<Node>;

}  // namespace

// Parsing and code generation share error_, which keeps the first failure. Parsing must finish
// before emission starts, because out_ is null until run() sets it.
class RegexCompiler {
 public:
  RegexCompiler(std::string_view pattern, bool ignore_case) : ignore_case_(ignore_case) {
    for (std::size_t i = 0; i < pattern.size();) cps_.push_back(next_code_point(pattern, i));
  }

  Result<PatternRegex> run() {
    // The top-level parse stops early only at a ')' that no group opened, which is why leftover
    // input gets that message.
    NodePtr root = parse_disjunction(0);
    if (error_.empty() && pos_ != cps_.size()) fail("unmatched ')'");
    if (!error_.empty()) return make_error(error_);
    PatternRegex regex;
    // groups_ is final only after parsing, so it is copied here. Slots 0 and 1 hold the bounds of
    // the whole match, and group g uses 2g and 2g+1.
    regex.groups_ = groups_;
    out_ = &regex;
    emit_instruction(Op::kSave, 0);
    emit(*root);
    emit_instruction(Op::kSave, 1);
    emit_instruction(Op::kMatch);
    if (!error_.empty()) return make_error(error_);
    return regex;
  }

  int groups() const { return groups_; }

 private:
  bool at_end() const { return pos_ >= cps_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    // The value past the end equals no code point, so comparisons with a character need no end
    // check. Tests of the form "greater than" do need one.
    return pos_ + ahead < cps_.size() ? cps_[pos_ + ahead] : 0xFFFFFFFF;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Moving to the end of the pattern makes the parsing loops stop, and callers unwinding may
  // report further errors that are ignored. The empty node lets a parse method return the failure
  // directly.
  NodePtr fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    pos_ = cps_.size();
    return std::make_unique<Node>();
  }

  NodePtr parse_disjunction(int depth) {
    if (depth > kMaxNesting) return fail("groups nested too deeply");
    auto alt = std::make_unique<Node>();
    alt->kind = Node::Kind::kAlt;
    alt->children.push_back(parse_alternative(depth));
    while (error_.empty() && eat('|')) alt->children.push_back(parse_alternative(depth));
    // A lone alternative is handed up without a kAlt wrapper.
    if (alt->children.size() == 1) return std::move(alt->children[0]);
    return alt;
  }

  NodePtr parse_alternative(int depth) {
    auto seq = std::make_unique<Node>();
    seq->kind = Node::Kind::kConcat;
    // '|' and ')' are left for the caller. An empty alternative, as in "a|", becomes an empty
    // sequence that matches the empty string.
    while (error_.empty() && !at_end() && peek() != '|' && peek() != ')') {
      NodePtr atom = parse_term(depth);
      seq->children.push_back(std::move(atom));
    }
    return seq;
  }

  NodePtr parse_term(int depth) {
    char32_t c = peek();
    // Assertions return before parse_quantifier, so in "^*" the '*' reaches parse_atom as the
    // start of a new term and is refused.
    if (c == '^' || c == '$') {
      ++pos_;
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::kAssert;
      node->assertion = c == '^' ? Op::kBegin : Op::kEnd;
      return node;
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::kAssert;
      node->assertion = peek(1) == 'b' ? Op::kWordB : Op::kNotWordB;
      pos_ += 2;
      return node;
    }
    NodePtr atom = parse_atom(depth);
    return parse_quantifier(std::move(atom));
  }

  bool parse_braces(int& min, int& max) {
    // Reads "{n}", "{n,}" or "{n,m}" at pos_; in this syntax anything else is an error.
    std::size_t p = pos_ + 1;
    auto number = [&](int& out) {
      std::size_t start = p;
      long value = 0;
      while (p < cps_.size() && cps_[p] >= '0' && cps_[p] <= '9') {
        // The cap prevents overflow on long digit runs and stays above kMaxRepeat, so such a count
        // is still rejected as too large.
        value = std::min<long>(value * 10 + (cps_[p] - '0'), 1000000);
        ++p;
      }
      out = static_cast<int>(value);
      return p > start;
    };
    if (!number(min)) return false;
    // "{3}" leaves max equal to min, "{3,}" makes it infinite and "{3,5}" reads its own upper
    // bound. pos_ moves only once the closing brace is seen.
    max = min;
    if (p < cps_.size() && cps_[p] == ',') {
      ++p;
      if (!number(max)) max = kInfinite;
    }
    if (p >= cps_.size() || cps_[p] != '}') return false;
    pos_ = p + 1;
    return true;
  }

  NodePtr parse_quantifier(NodePtr atom) {
    int min = 0, max = 0;
    char32_t c = peek();
    if (c == '*') {
      min = 0, max = kInfinite, ++pos_;
    } else if (c == '+') {
      min = 1, max = kInfinite, ++pos_;
    } else if (c == '?') {
      min = 0, max = 1, ++pos_;
    } else if (c == '{') {
      if (!parse_braces(min, max)) return fail("incomplete quantifier");
    } else {
      return atom;
    }
    if (max != kInfinite && max < min) return fail("numbers out of order in quantifier");
    if (min > kMaxRepeat || max > kMaxRepeat) return fail("quantifier too large");
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::kRepeat;
    node->min = min;
    node->max = max;
    // A '?' straight after a quantifier makes it lazy, so "a+?" has min 1, no upper limit and
    // greedy false.
    node->greedy = !eat('?');
    node->children.push_back(std::move(atom));
    return node;
  }

  NodePtr set_node(Set set) {
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::kSet;
    // Closing the set over case at compile time means the matcher compares input as it stands and
    // needs no case flag.
    node->set = ignore_case_ ? case_close(set) : std::move(set);
    return node;
  }

  NodePtr parse_atom(int depth) {
    char32_t c = peek();
    if (c == '(') {
      ++pos_;
      auto group = std::make_unique<Node>();
      group->kind = Node::Kind::kGroup;
      if (eat('?')) {
        if (eat(':')) {
        } else if (peek() == '<' && peek(1) != '=' && peek(1) != '!') {
          ++pos_;
          std::size_t start = pos_;
          while (!at_end() && (is_ascii_alphanumeric(static_cast<int>(peek())) || peek() == '_' ||
                               peek() == '$' || peek() > 0x7F)) {
            ++pos_;
          }
          if (pos_ == start || !eat('>')) return fail("invalid capture group name");
          // The name is checked and skipped but not stored; named and plain groups share one
          // numbering.
          group->group = ++groups_;
        } else if (peek() == '=' || peek() == '!' || peek() == '<') {
          return fail("lookaround assertions are not supported");
        } else {
          return fail("invalid group");
        }
      } else {
        // The number is taken at the opening bracket, before the contents are parsed, so in
        // "(a(b))" the outer group is 1 and the inner is 2.
        group->group = ++groups_;
      }
      group->children.push_back(parse_disjunction(depth + 1));
      if (!eat(')')) return fail("unterminated group");
      return group;
    }
    if (c == '.') {
      ++pos_;
      return set_node(dot_set());
    }
    if (c == '[') {
      ++pos_;
      return set_node(parse_class(depth + 1));
    }
    if (c == '\\') {
      ++pos_;
      return set_node(parse_escape(false));
    }
    if (c == '*' || c == '+' || c == '?' || c == '{' || c == '}' || c == ']' || c == ')') {
      return fail("nothing to repeat or lone quantifier bracket");
    }
    ++pos_;
    return set_node({{c, c}});
  }

  // Returns -1 if fewer than count hex digits follow, which callers turn into an invalid escape.
  // "41" gives 4 * 16 + 1 = 65.
  int hex_digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char32_t d = peek();
      if (d > 0x7F || !is_ascii_hex_digit(static_cast<int>(d))) return -1;
      // OR with 0x20 folds an upper-case letter to lower case, so 'F' and 'f' both give 15.
      value =
          value * 16 +
          static_cast<int>(is_ascii_digit(static_cast<int>(d)) ? d - '0' : (d | 0x20) - 'a' + 10);
      ++pos_;
    }
    return value;
  }

  // After a backslash: a class escape or a single code point.
  Set parse_escape(bool in_class) {
    if (at_end()) {
      fail("\\ at end of pattern");
      return {};
    }
    char32_t c = cps_[pos_++];
    switch (c) {
      case 'd':
        return digit_set();
      case 'D':
        return complement(digit_set());
      case 'w':
        return word_set();
      case 'W':
        return complement(word_set());
      case 's':
        return space_set();
      case 'S':
        return complement(space_set());
      case 't':
        return {{'\t', '\t'}};
      case 'n':
        return {{'\n', '\n'}};
      case 'v':
        return {{'\v', '\v'}};
      case 'f':
        return {{'\f', '\f'}};
      case 'r':
        return {{'\r', '\r'}};
      case 'c': {
        char32_t l = peek();
        if (l < 0x80 && is_ascii_alpha(static_cast<int>(l))) {
          ++pos_;
          // The remainder drops the letter's case and block bits: 'J' is 74 and 'j' is 106, and
          // both give 10, the line feed.
          return {{l % 32, l % 32}};
        }
        break;
      }
      case '0':
        // A digit after \0 would look like an octal escape, so it is refused.
        if (!(peek() >= '0' && peek() <= '9')) return {{0, 0}};
        break;
      case 'x': {
        int v = hex_digits(2);
        if (v >= 0) return {{static_cast<char32_t>(v), static_cast<char32_t>(v)}};
        break;
      }
      case 'u': {
        if (eat('{')) {
          long v = 0;
          std::size_t start = pos_;
          while (!at_end() && peek() < 0x80 && is_ascii_hex_digit(static_cast<int>(peek()))) {
            // Holding the value at 0x110000, one above the last code point, avoids overflow on
            // long digit runs while still failing the range check below.
            v = std::min<long>(v * 16 + hex_value(peek()), 0x110000);
            ++pos_;
          }
          if (pos_ > start && eat('}') && v <= 0x10FFFF) {
            return {{static_cast<char32_t>(v), static_cast<char32_t>(v)}};
          }
          break;
        }
        int v = hex_digits(4);
        if (v >= 0) return {{static_cast<char32_t>(v), static_cast<char32_t>(v)}};
        break;
      }
      case 'p':
      case 'P':
        fail("unicode property escapes are not supported");
        return {};
      case 'k':
        fail("backreferences are not supported");
        return {};
      default:
        if (c >= '1' && c <= '9') {
          fail("backreferences are not supported");
          return {};
        }
        // A backslash may stand only before characters that need it, so "\a" is an error, and "\-"
        // is accepted inside a class but not outside.
        if (is_syntax_character(c) || (in_class && is_class_punctuator(c))) return {{c, c}};
        break;
    }
    fail("invalid escape");
    return {};
  }

  static int hex_value(char32_t d) {
    return is_ascii_digit(static_cast<int>(d)) ? static_cast<int>(d - '0')
                                               : static_cast<int>((d | 0x20) - 'a' + 10);
  }

  static bool is_class_punctuator(char32_t c) {
    return c == '&' || c == '-' || c == '!' || c == '#' || c == '%' || c == ',' || c == ':' ||
           c == ';' || c == '<' || c == '=' || c == '>' || c == '@' || c == '`' || c == '~';
  }

  static bool is_class_syntax(char32_t c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '-' || c == '\\' || c == '|';
  }

  // Doubled punctuation is reserved in this class syntax, so "[!!]" is refused while "[!]" is
  // accepted.
  bool at_double_punctuator() const {
    char32_t c = peek();
    static constexpr std::u32string_view kDoubles = U"&!#$%*+,.:;<=>?@^`~";
    return c != 0xFFFFFFFF && kDoubles.find(c) != std::u32string_view::npos && peek(1) == c;
  }

  // One operand of a class: a nested class, a class escape, or one character
  // (`single` is set for the last).
  Set parse_class_operand(int depth, bool& single) {
    single = false;
    if (at_end()) {
      fail("unterminated character class");
      return {};
    }
    char32_t c = peek();
    if (c == '[') {
      ++pos_;
      return parse_class(depth + 1);
    }
    if (c == '\\') {
      ++pos_;
      if (peek() == 'q') {
        fail("class strings are not supported");
        return {};
      }
      // Inside a class \b is the backspace character; outside one, parse_term has already taken it
      // as a word boundary.
      if (peek() == 'b') {
        ++pos_;
        single = true;
        return {{'\b', '\b'}};
      }
      char32_t e = peek();
      Set set = parse_escape(true);
      // The shorthand sets cannot be an end of a range. A failed escape also counts as single
      // here, but returns an empty set, which parse_union checks for.
      single = !(e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S');
      return set;
    }
    if (at_double_punctuator() || is_class_syntax(c)) {
      fail("invalid character in class");
      return {};
    }
    ++pos_;
    single = true;
    return {{c, c}};
  }

  // After "[": the class up to and including "]".
  Set parse_class(int depth) {
    if (depth > kMaxNesting) {
      fail("classes nested too deeply");
      return {};
    }
    bool negate = eat('^');
    Set result;
    // "[]" gives an empty set that matches nothing, and "[^]" its complement, which matches any
    // code point.
    if (!eat(']')) {
      bool single = false;
      // What follows the first operand picks the form of the class: intersection, subtraction or
      // plain union. A range such as a-z is read only by the union, so as an operand it needs its
      // own brackets: [[a-z]&&[aeiou]].
      Set first = parse_class_operand(depth, single);
      if (peek() == '&' && peek(1) == '&') {
        result = first;
        while (error_.empty() && peek() == '&' && peek(1) == '&') {
          pos_ += 2;
          if (peek() == '&') {
            fail("invalid set operation");
            break;
          }
          result = intersect(result, parse_class_operand(depth, single));
        }
      } else if (peek() == '-' && peek(1) == '-') {
        result = first;
        while (error_.empty() && peek() == '-' && peek(1) == '-') {
          pos_ += 2;
          // Operands apply from left to right: [\w--\d--_] starts with the word characters, drops
          // the digits, then the underscore, and leaves the ASCII letters.
          result = subtract(result, parse_class_operand(depth, single));
        }
      } else {
        result = parse_union(depth, std::move(first), single);
      }
      if (error_.empty() &&
          ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'))) {
        fail("set operations cannot be mixed");
      }
      if (error_.empty() && !eat(']')) fail("unterminated character class");
    }
    // Case closing must come before negation. Ignoring case, [^a] has to exclude both 'a' and 'A';
    // closing afterwards would let the remaining 'A' bring 'a' back.
    if (ignore_case_) result = case_close(result);
    return negate ? complement(normalize(result)) : normalize(result);
  }

  Set parse_union(int depth, Set first, bool single) {
    Set result;
    Set current = std::move(first);
    for (;;) {
      // A '-' before ']' does not start a range and is then refused as an operand, so "[a-]" is an
      // error and the hyphen has to be escaped.
      if (single && peek() == '-' && peek(1) != '-' && peek(1) != ']') {
        ++pos_;
        bool end_single = false;
        Set end = parse_class_operand(depth, end_single);
        // Rejects "[a-\d]", whose end is a set, and "[z-a]", whose ends are reversed.
        if (!end_single || end.empty() || current.empty() || end[0].lo < current[0].lo) {
          fail("invalid class range");
          return {};
        }
        current = {{current[0].lo, end[0].lo}};
      }
      result = unite(std::move(result), current);
      // Running out of pattern just ends the loop; parse_class then reports the missing ']'.
      if (!error_.empty() || peek() == ']' || at_end()) break;
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        fail("set operations cannot be mixed");
        break;
      }
      current = parse_class_operand(depth, single);
    }
    return result;
  }

  // Code generation.
  int emit_instruction(Op op, int x = 0, int y = 0) {
    // At the limit nothing is appended and the last index is returned, so callers can go on
    // patching. The program is discarded, since run() tests error_ after emission.
    if (out_->program_.size() >= kMaxProgram) {
      if (error_.empty()) error_ = "regular expression too large";
      return static_cast<int>(out_->program_.size()) - 1;
    }
    out_->program_.push_back({op, x, y});
    return static_cast<int>(out_->program_.size()) - 1;
  }
  int here() const { return static_cast<int>(out_->program_.size()); }
  void patch_x(int at, int target) {
    if (at >= 0 && static_cast<std::size_t>(at) < out_->program_.size())
      out_->program_[at].x = target;
  }
  void patch_y(int at, int target) {
    if (at >= 0 && static_cast<std::size_t>(at) < out_->program_.size())
      out_->program_[at].y = target;
  }

  void emit(const Node& node) {
    if (!error_.empty()) return;
    switch (node.kind) {
      case Node::Kind::kEmpty:
        return;
      case Node::Kind::kSet:
        // Instructions refer to sets by index, and a repeated body adds a fresh copy of its set
        // per expansion.
        out_->sets_.push_back(node.set);
        emit_instruction(Op::kSet, static_cast<int>(out_->sets_.size()) - 1);
        return;
      case Node::Kind::kAssert:
        emit_instruction(node.assertion);
        return;
      case Node::Kind::kConcat:
        for (const auto& child : node.children) emit(*child);
        return;
      case Node::Kind::kGroup:
        if (node.group >= 0) emit_instruction(Op::kSave, node.group * 2);
        emit(*node.children[0]);
        if (node.group >= 0) emit_instruction(Op::kSave, node.group * 2 + 1);
        return;
      // For "a|b" the layout is: 0 split to 1 or 3, 1 set a, 2 jump to 4, 3 set b, 4 onward. The
      // split's x is followed first, so earlier alternatives have priority.
      case Node::Kind::kAlt: {
        std::vector<int> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          int split = -1;
          if (i + 1 < node.children.size()) split = emit_instruction(Op::kSplit);
          if (split >= 0) patch_x(split, here());
          emit(*node.children[i]);
          if (i + 1 < node.children.size()) {
            jumps.push_back(emit_instruction(Op::kJmp));
            patch_y(split, here());
          }
        }
        for (int j : jumps) patch_x(j, here());
        return;
      }
      case Node::Kind::kRepeat:
        emit_repeat(node);
        return;
    }
  }

  // A split whose preferred branch is the body when greedy.
  int emit_choice(bool greedy) {
    return emit_instruction(Op::kSplit, greedy ? 1 : 0, greedy ? 0 : 1);
  }
  // Targets are patched late because the exit address is unknown until the body has been emitted.
  void point_choice(int split, bool greedy, int body, int out) {
    if (greedy) {
      patch_x(split, body);
      patch_y(split, out);
    } else {
      patch_x(split, out);
      patch_y(split, body);
    }
  }

  // An optional iteration: the body between a position record and its check.
  void emit_optional_body(const Node& body) {
    // A new slot per emitted copy keeps nested and repeated loops from overwriting one another's
    // start position. The final count tells exec() how many slots to allocate.
    int slot = out_->loop_slots_++;
    emit_instruction(Op::kIterStart, slot);
    emit(body);
    emit_instruction(Op::kIterCheck, slot);
  }

  void emit_repeat(const Node& node) {
    const Node& body = *node.children[0];
    // Required iterations are plain copies without a position check, so a body that matches
    // nothing can still satisfy them. Copies of a group save to the same slots, so the last
    // iteration's capture remains.
    for (int i = 0; i < node.min && error_.empty(); ++i) emit(body);
    if (node.max == kInfinite) {
      // For greedy "a*" this gives: 0 split to 1 or 5, 1 record position, 2 set a, 3 check
      // position, 4 jump to 0, 5 onward.
      int split = emit_choice(node.greedy);
      int start = here();
      emit_optional_body(body);
      emit_instruction(Op::kJmp, split);
      point_choice(split, node.greedy, start, here());
      return;
    }
    std::vector<std::pair<int, int>> splits;  // split, start of its body
    for (int i = node.min; i < node.max && error_.empty(); ++i) {
      int split = emit_choice(node.greedy);
      splits.emplace_back(split, here());
      emit_optional_body(body);
    }
    // Every optional copy exits to the same point past the last one, so "a{2,4}" may stop after
    // two, three or four.
    for (auto [split, start] : splits) point_choice(split, node.greedy, start, here());
  }

  std::vector<char32_t> cps_;
  std::size_t pos_ = 0;
  bool ignore_case_;
  int groups_ = 0;
  std::string error_;
  PatternRegex* out_ = nullptr;
};

Result<PatternRegex> PatternRegex::compile(std::string_view pattern, bool ignore_case) {
  return RegexCompiler(pattern, ignore_case).run();
}

// Case does not affect numbering, so it is compiled case-sensitively. A pattern that fails to
// compile counts as having no groups.
int PatternRegex::count_groups(std::string_view pattern) {
  auto compiled = compile(pattern, false);
  return compiled ? compiled->group_count() : 0;
}

namespace {

// Capture slots shared between threads until one of them writes.
using Captures = std::shared_ptr<std::vector<int>>;

struct Thread {
  int pc;
  Captures caps;
};

// Keeps at most one thread per instruction and input position, which bounds the work by program
// size times input length. It holds references to the program and sets, so they must outlive it.
// Use an object for one run, because the position marks are not reset.
class PikeVm {
 public:
  PikeVm(const std::vector<PatternRegex::Instruction>& program,
         const std::vector<std::vector<Range>>& sets, int capture_slots, int loop_slots)
      : program_(program),
        sets_(sets),
        loop_base_(capture_slots),
        slots_(capture_slots + loop_slots),
        mark_(program.size(), -1) {}

  std::optional<std::vector<int>> run(const std::vector<char32_t>& input) {
    std::vector<Thread> current, next;
    std::optional<std::vector<int>> matched;
    // Threads start only at position 0, so a match must begin there; it need not reach the end
    // unless the pattern says so with '$'.
    add(current, 0, std::make_shared<std::vector<int>>(slots_, -1), input, 0);
    for (std::size_t pos = 0;; ++pos) {
      if (current.empty()) break;
      next.clear();
      for (Thread& t : current) {
        const auto& ins = program_[t.pc];
        if (ins.op == Op::kMatch) {
          // Threads ahead of this one have already moved to next and may replace this result with
          // a later match. Thus "a|ab" on "ab" yields "a", while "ab|a" yields "ab".
          matched = *t.caps;
          break;  // lower-priority threads lose to this match
        }
        if (ins.op == Op::kSet && pos < input.size() && contains(sets_[ins.x], input[pos])) {
          add(next, t.pc + 1, t.caps, input, pos + 1);
        }
      }
      // Checked after the thread loop, so a match that completes exactly at the end of the input
      // is still recorded.
      if (pos >= input.size()) break;
      std::swap(current, next);
    }
    return matched;
  }

 private:
  static bool word_at(const std::vector<char32_t>& in, std::size_t pos) {
    return pos < in.size() && is_word(in[pos]);
  }

  // Follows the non-consuming instructions from `pc` in priority order. An
  // explicit stack keeps the depth independent of the expression's shape.
  void add(std::vector<Thread>& list, int pc0, Captures caps0, const std::vector<char32_t>& in,
           std::size_t pos) {
    std::vector<Thread> stack;
    stack.push_back({pc0, std::move(caps0)});
    // The position serves as a stamp, so the marks need no clearing between steps.
    long generation = static_cast<long>(pos);
    while (!stack.empty()) {
      Thread t = std::move(stack.back());
      stack.pop_back();
      // The first arrival has the highest priority, so later ones at the same instruction are
      // dropped. This also stops cycles that consume no input.
      if (mark_[t.pc] == generation) continue;
      mark_[t.pc] = generation;
      const auto& ins = program_[t.pc];
      switch (ins.op) {
        case Op::kJmp:
          stack.push_back({ins.x, std::move(t.caps)});
          break;
        case Op::kSplit:
          // The stack is last in, first out, so the second choice is pushed first and the
          // preferred x branch is explored completely before it.
          stack.push_back({ins.y, t.caps});
          stack.push_back({ins.x, std::move(t.caps)});
          break;
        case Op::kSave: {
          auto copy = std::make_shared<std::vector<int>>(*t.caps);
          (*copy)[ins.x] = static_cast<int>(pos);
          stack.push_back({t.pc + 1, std::move(copy)});
          break;
        }
        case Op::kBegin:
          if (pos == 0) stack.push_back({t.pc + 1, std::move(t.caps)});
          break;
        case Op::kEnd:
          if (pos == in.size()) stack.push_back({t.pc + 1, std::move(t.caps)});
          break;
        case Op::kWordB:
        case Op::kNotWordB: {
          // Positions outside the input count as non-word. In "ab" there is a boundary at 0 and at
          // 2, but not at 1.
          bool boundary = (pos > 0 && word_at(in, pos - 1)) != word_at(in, pos);
          if (boundary == (ins.op == Op::kWordB)) stack.push_back({t.pc + 1, std::move(t.caps)});
          break;
        }
        case Op::kIterStart: {
          auto copy = std::make_shared<std::vector<int>>(*t.caps);
          (*copy)[loop_base_ + ins.x] = static_cast<int>(pos);
          stack.push_back({t.pc + 1, std::move(copy)});
          break;
        }
        case Op::kIterCheck:
          // An optional iteration that consumed nothing ends its thread here; leaving the loop is
          // covered by the split's other branch.
          if ((*t.caps)[loop_base_ + ins.x] != static_cast<int>(pos)) {
            stack.push_back({t.pc + 1, std::move(t.caps)});
          }
          break;
        case Op::kSet:
        case Op::kMatch:
          // Only instructions that read input or accept are listed, in priority order, for run()
          // to handle.
          list.push_back(std::move(t));
          break;
      }
    }
  }

  const std::vector<PatternRegex::Instruction>& program_;
  const std::vector<std::vector<Range>>& sets_;
  int loop_base_;
  int slots_;
  std::vector<long> mark_;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> PatternRegex::exec(
    std::string_view input) const {
  std::vector<char32_t> cps;
  std::vector<std::size_t> offsets;  // byte offset of each code point, and the end
  cps.reserve(input.size());
  offsets.reserve(input.size() + 1);
  for (std::size_t i = 0; i < input.size();) {
    offsets.push_back(i);
    cps.push_back(next_code_point(input, i));
  }
  // The extra entry lets a capture end at the end of the input. For a two-byte character followed
  // by "a" the offsets are 0, 2, 3, so code points 1 to 2 map to bytes 2 to 3.
  offsets.push_back(input.size());
  PikeVm vm(program_, sets_, 2 * (groups_ + 1), loop_slots_);
  auto slots = vm.run(cps);
  // An empty outer result means no match; a match without groups gives an empty vector instead.
  if (!slots) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  // Group 0, the whole match, is left out, so group g lands at index g - 1.
  for (int g = 1; g <= groups_; ++g) {
    int start = (*slots)[2 * g], end = (*slots)[2 * g + 1];
    // A group that took no part still has start -1 and becomes an empty optional, as group 1 of
    // "(a)|b" does on "b". A group that matched nothing gives an empty string.
    if (start < 0 || end < start) {
      groups.emplace_back();
    } else {
      groups.emplace_back(std::string(input.substr(offsets[start], offsets[end] - offsets[start])));
    }
  }
  return groups;
}

}  // namespace ivz::net
