// The constructor-string parser of URL Pattern
// (https://urlpattern.spec.whatwg.org/#constructor-string-parsing): splits
// "https://host/path?q#h" style text into component patterns, following the
// lenient token list so that groups and escapes never split a component.
#include "net/url_text.h"
#include "net/urlpattern.h"
#include "net/urlpattern_parser.h"

namespace ivz::net::urlpattern {
namespace {

// The parser's states, named after the components they collect.
enum class State : std::uint8_t {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser, with the
// algorithms that take it as members.
class ConstructorParser {
 public:
  ConstructorParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-a-safe-token: past the list, the
  // last token (the "end" token).
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char: the
  // token at `index` has this value and is a "char", "escaped-char" or
  // "invalid-char" token (not pattern syntax).
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool at(std::string_view value) const { return is_non_special_pattern_char(token_index_, value); }
  // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
  bool is_protocol_suffix() const { return at(":"); }
  // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
  bool is_identity_terminator() const { return at("@"); }
  // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
  bool is_password_prefix() const { return at(":"); }
  // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
  bool is_port_prefix() const { return at(":"); }
  // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
  bool is_pathname_start() const { return at("/"); }
  // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
  bool is_hash_prefix() const { return at("#"); }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
  bool is_ipv6_open() const { return at("["); }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
  bool is_ipv6_close() const { return at("]"); }
  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    // 1. A "?" that is not pattern syntax.
    if (at("?")) return true;
    // 2 to 6. Any other "?" token (an "other-modifier") is a search prefix too,
    // unless it follows something it modifies: a name, a regexp, a "}" or a
    // "*".
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }
  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  // https://urlpattern.spec.whatwg.org/#make-a-component-string: the input
  // from the component start token's index to the current token's.
  std::string make_component_string() const {
    std::size_t start = safe_token(component_start_).index;
    std::size_t end = tokens_[token_index_].index;
    std::string out;
    for (std::size_t i = start; i < end && i < input_.size(); ++i) append_utf8(out, input_[i]);
    return out;
  }
  // "parser's result[parser's state]": the component a state collects.
  std::optional<std::string>* slot(State state) {
    switch (state) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }
  void change_state(State new_state, std::size_t skip);
  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  void step();

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

// https://urlpattern.spec.whatwg.org/#change-state
void ConstructorParser::change_state(State new_state, std::size_t skip) {
  // 1. Leaving a component's state stores the component string.
  if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
    *slot(state_) = make_component_string();
  }
  auto before_host = [](State s) {
    return s == State::kProtocol || s == State::kAuthority || s == State::kUsername ||
           s == State::kPassword;
  };
  // 2. Components skipped over get their defaults, unless already set:
  if (state_ != State::kInit && new_state != State::kDone) {
    // 2.1. From before the hostname to the port or later: an empty hostname.
    if (before_host(state_) &&
        (new_state == State::kPort || new_state == State::kPathname ||
         new_state == State::kSearch || new_state == State::kHash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    // 2.2. From before the pathname to the search or hash: "/" when the
    // protocol matches a special scheme, otherwise the empty string.
    if ((before_host(state_) || state_ == State::kHostname || state_ == State::kPort) &&
        (new_state == State::kSearch || new_state == State::kHash) && !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    // 2.3. From before the search to the hash: an empty search.
    if ((before_host(state_) || state_ == State::kHostname || state_ == State::kPort ||
         state_ == State::kPathname) &&
        new_state == State::kHash && !result_.search) {
      result_.search = "";
    }
  }
  // 3 to 6. The new state; skip `skip` tokens; the component starts there;
  // "Set parser's token increment to 0."
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string, step 2.5:
// "Switch on parser's state and run the associated steps".
void ConstructorParser::step() {
  switch (state_) {
    case State::kInit:
      // "init": at a protocol suffix, rewind and read the protocol.
      if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
      break;
    case State::kProtocol:
      // "protocol": at the protocol suffix,
      if (is_protocol_suffix()) {
        // compute protocol matches a special scheme flag
        // (https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag);
        protocol_matches_special_scheme_ =
            protocol_pattern_matches_special_scheme(make_component_string());
        // the next state is "pathname", skipping the ":";
        State next = State::kPathname;
        std::size_t skip = 1;
        if (next_is_authority_slashes()) {
          // "authority" after "://", skipping all three;
          next = State::kAuthority;
          skip = 3;
        } else if (protocol_matches_special_scheme_) {
          // "authority" too for a special scheme without the slashes.
          next = State::kAuthority;
        }
        change_state(next, skip);
      }
      break;
    case State::kAuthority:
      // "authority": an "@" means there is a username: rewind and read it; a
      // pathname start, search prefix or hash prefix first means there is
      // none: rewind and read the hostname.
      if (is_identity_terminator())
        rewind_and_set_state(State::kUsername);
      else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
        rewind_and_set_state(State::kHostname);
      break;
    case State::kUsername:
      // "username": a password prefix starts the password, an identity
      // terminator the hostname.
      if (is_password_prefix())
        change_state(State::kPassword, 1);
      else if (is_identity_terminator())
        change_state(State::kHostname, 1);
      break;
    case State::kPassword:
      // "password": an identity terminator starts the hostname.
      if (is_identity_terminator()) change_state(State::kHostname, 1);
      break;
    case State::kHostname:
      // "hostname": "[" and "]" count the IPv6 bracket depth; outside brackets
      // a port prefix starts the port; a pathname start, search prefix or hash
      // prefix starts its component.
      if (is_ipv6_open())
        ++ipv6_bracket_depth_;
      else if (is_ipv6_close())
        --ipv6_bracket_depth_;
      else if (is_port_prefix() && ipv6_bracket_depth_ == 0)
        change_state(State::kPort, 1);
      else if (is_pathname_start())
        change_state(State::kPathname, 0);
      else if (is_search_prefix())
        change_state(State::kSearch, 1);
      else if (is_hash_prefix())
        change_state(State::kHash, 1);
      break;
    case State::kPort:
      // "port": a pathname start, search prefix or hash prefix starts its
      // component.
      if (is_pathname_start())
        change_state(State::kPathname, 0);
      else if (is_search_prefix())
        change_state(State::kSearch, 1);
      else if (is_hash_prefix())
        change_state(State::kHash, 1);
      break;
    case State::kPathname:
      // "pathname": a search prefix or hash prefix starts its component.
      if (is_search_prefix())
        change_state(State::kSearch, 1);
      else if (is_hash_prefix())
        change_state(State::kHash, 1);
      break;
    case State::kSearch:
      // "search": a hash prefix starts the hash.
      if (is_hash_prefix()) change_state(State::kHash, 1);
      break;
    case State::kHash:
      // "hash": "Do nothing."
    case State::kDone:
      // "done": never reached.
      break;
  }
}

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string, step 2
// onwards.
Result<UrlPatternInit> ConstructorParser::run() {
  // 2. "While parser's token index is less than parser's token list size":
  while (token_index_ < tokens_.size()) {
    // 2.1. "Set parser's token increment to 1."
    token_increment_ = 1;
    // 2.2. At the "end" token:
    if (tokens_[token_index_].type == TokenType::kEnd) {
      // 2.2.1. Still in "init": no protocol was found, so the pattern is
      // relative; rewind and start at the hash, the search or the pathname.
      if (state_ == State::kInit) {
        rewind();
        if (is_hash_prefix())
          change_state(State::kHash, 1);
        else if (is_search_prefix())
          change_state(State::kSearch, 1);
        else
          change_state(State::kPathname, 0);
        token_index_ += token_increment_;
        continue;
      }
      // 2.2.2. Still in "authority": no "@" was found, so there is no username
      // or password; rewind and read the hostname.
      if (state_ == State::kAuthority) {
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      // 2.2.3 and 2.2.4. "Run change state given parser, "done" and 0."
      // "Break."
      change_state(State::kDone, 0);
      break;
    }
    // 2.3. "If the result of running is a group open given parser is true":
    // "{ ... }" groupings never hold a component boundary; count the depth.
    if (tokens_[token_index_].type == TokenType::kOpen) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // 2.4. Inside a grouping, only its close matters.
    if (group_depth_ > 0) {
      if (tokens_[token_index_].type == TokenType::kClose) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    // 2.5. The state's steps.
    step();
    // 2.6. "Increment parser's token index by parser's token increment."
    token_index_ += token_increment_;
  }
  // 3. "If parser's result contains "hostname" and not "port", then set
  // parser's result["port"] to the empty string": no port means the default.
  if (result_.hostname && !result_.port) result_.port = "";
  // 4. "Return parser's result."
  return std::move(result_);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string, step 1: a
// parser over the input and its lenient token list.
Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  std::u32string cps = to_code_points(input);
  auto tokens = tokenize(cps, TokenizePolicy::kLenient);
  if (!tokens) return tokens.failure();
  return ConstructorParser(std::move(cps), std::move(*tokens)).run();
}

}  // namespace ivz::net::urlpattern
