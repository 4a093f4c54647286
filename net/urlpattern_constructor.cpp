// The constructor-string parser of URL Pattern: splits "https://host/path?q#h"
// style text into component patterns, following the token list so that
// groups and escapes never split a component.
#include "net/url_text.h"
#include "net/urlpattern.h"
#include "net/urlpattern_parser.h"

namespace ivz::net::urlpattern {
namespace {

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

class ConstructorParser {
 public:
  ConstructorParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool at(std::string_view value) const { return is_non_special_pattern_char(token_index_, value); }
  bool is_search_prefix() const {
    if (at("?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  std::string make_component_string() const {
    std::size_t start = safe_token(component_start_).index;
    std::size_t end = tokens_[token_index_].index;
    std::string out;
    for (std::size_t i = start; i < end && i < input_.size(); ++i) append_utf8(out, input_[i]);
    return out;
  }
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
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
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

void ConstructorParser::change_state(State new_state, std::size_t skip) {
  if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
    *slot(state_) = make_component_string();
  }
  auto before_host = [](State s) {
    return s == State::kProtocol || s == State::kAuthority || s == State::kUsername ||
           s == State::kPassword;
  };
  if (state_ != State::kInit && new_state != State::kDone) {
    if (before_host(state_) &&
        (new_state == State::kPort || new_state == State::kPathname ||
         new_state == State::kSearch || new_state == State::kHash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    if ((before_host(state_) || state_ == State::kHostname || state_ == State::kPort) &&
        (new_state == State::kSearch || new_state == State::kHash) && !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if ((before_host(state_) || state_ == State::kHostname || state_ == State::kPort ||
         state_ == State::kPathname) &&
        new_state == State::kHash && !result_.search) {
      result_.search = "";
    }
  }
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

void ConstructorParser::step() {
  switch (state_) {
    case State::kInit:
      if (at(":")) rewind_and_set_state(State::kProtocol);
      break;
    case State::kProtocol:
      if (at(":")) {
        protocol_matches_special_scheme_ =
            protocol_pattern_matches_special_scheme(make_component_string());
        State next = State::kPathname;
        std::size_t skip = 1;
        if (next_is_authority_slashes()) {
          next = State::kAuthority;
          skip = 3;
        } else if (protocol_matches_special_scheme_) {
          next = State::kAuthority;
        }
        change_state(next, skip);
      }
      break;
    case State::kAuthority:
      if (at("@"))
        rewind_and_set_state(State::kUsername);
      else if (at("/") || is_search_prefix() || at("#"))
        rewind_and_set_state(State::kHostname);
      break;
    case State::kUsername:
      if (at(":"))
        change_state(State::kPassword, 1);
      else if (at("@"))
        change_state(State::kHostname, 1);
      break;
    case State::kPassword:
      if (at("@")) change_state(State::kHostname, 1);
      break;
    case State::kHostname:
      if (at("["))
        ++ipv6_bracket_depth_;
      else if (at("]"))
        --ipv6_bracket_depth_;
      else if (at(":") && ipv6_bracket_depth_ == 0)
        change_state(State::kPort, 1);
      else if (at("/"))
        change_state(State::kPathname, 0);
      else if (is_search_prefix())
        change_state(State::kSearch, 1);
      else if (at("#"))
        change_state(State::kHash, 1);
      break;
    case State::kPort:
      if (at("/"))
        change_state(State::kPathname, 0);
      else if (is_search_prefix())
        change_state(State::kSearch, 1);
      else if (at("#"))
        change_state(State::kHash, 1);
      break;
    case State::kPathname:
      if (is_search_prefix())
        change_state(State::kSearch, 1);
      else if (at("#"))
        change_state(State::kHash, 1);
      break;
    case State::kSearch:
      if (at("#")) change_state(State::kHash, 1);
      break;
    case State::kHash:
    case State::kDone:
      break;
  }
}

Result<UrlPatternInit> ConstructorParser::run() {
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    if (tokens_[token_index_].type == TokenType::kEnd) {
      if (state_ == State::kInit) {
        rewind();
        if (at("#"))
          change_state(State::kHash, 1);
        else if (is_search_prefix())
          change_state(State::kSearch, 1);
        else
          change_state(State::kPathname, 0);
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::kAuthority) {
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::kDone, 0);
      break;
    }
    if (tokens_[token_index_].type == TokenType::kOpen) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (tokens_[token_index_].type == TokenType::kClose) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    step();
    token_index_ += token_increment_;
  }
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  std::u32string cps = to_code_points(input);
  auto tokens = tokenize(cps, TokenizePolicy::kLenient);
  if (!tokens) return tokens.failure();
  return ConstructorParser(std::move(cps), std::move(*tokens)).run();
}

}  // namespace ivz::net::urlpattern
