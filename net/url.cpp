#include "net/url.h"

#include <algorithm>
#include <array>

#include "net/url_host.h"
#include "net/url_text.h"

namespace ivz::net {
namespace {

enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

constexpr int kEof = -1;

State to_state(UrlParserState state) {
  switch (state) {
    case UrlParserState::kSchemeStart:
      return State::kSchemeStart;
    case UrlParserState::kHostname:
      return State::kHostname;
    case UrlParserState::kPort:
      return State::kPort;
    case UrlParserState::kPathStart:
      return State::kPathStart;
    case UrlParserState::kOpaquePath:
      return State::kOpaquePath;
    case UrlParserState::kQuery:
      return State::kQuery;
    case UrlParserState::kFragment:
      return State::kFragment;
  }
  return State::kSchemeStart;
}

// "C0 control or space": a C0 control or U+0020 SPACE.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter: a drive
// letter, then the end or one of "/", "\", "?", "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// The basic URL parser's first steps
// (https://url.spec.whatwg.org/#concept-basic-url-parser, steps 1 to 3):
// without a given URL, leading and trailing C0 controls and spaces go; every
// tab and newline goes always. They may not change what a URL means. The
// input must be a scalar value string: bytes that are not UTF-8 become U+FFFD.
std::string clean_input(std::string_view input, bool trim) {
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return to_well_formed_utf8(out);
}

// The basic URL parser's state machine
// (https://url.spec.whatwg.org/#concept-basic-url-parser), one member
// function per state, named after it. Comments quote the step each branch
// takes. Differences of form, not of result:
// - The input is UTF-8 and c() is one byte. Every state only compares c with
//   ASCII, and the percent-encode sets hold every non-ASCII byte, so walking
//   bytes gives what walking code points gives.
// - Validation errors are not recorded: only failures end the parse.
// - The encoding is always UTF-8, so the query state's encoding step has no
//   effect.
// - "Return" and "return failure" under a state override set `done`; a
//   failure also returns its kind (UrlError).
class Parser {
 public:
  Parser(std::string input, const UrlRecord* base, UrlRecord& url, std::optional<State> override)
      : input_(std::move(input)),
        base_(base),
        url_(url),
        override_(override),
        special_(url.is_special()) {}

  // Returns nothing on success, the failure kind otherwise.
  std::optional<UrlError> run();

 private:
  enum class Step : std::uint8_t { kContinue, kReturn };
  using Outcome = std::optional<UrlError>;

  // The standard's "c": the byte at the pointer, or kEof.
  int c() const {
    return pointer_ >= 0 && static_cast<std::size_t>(pointer_) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : kEof;
  }
  // https://url.spec.whatwg.org/#remaining: what follows the pointer.
  std::string_view remaining() const {
    std::size_t start = static_cast<std::size_t>(pointer_ + 1);
    return start < input_.size() ? std::string_view(input_).substr(start) : std::string_view();
  }
  // "The code point substring from pointer to the end of input".
  std::string_view rest_from_pointer() const {
    std::size_t start = static_cast<std::size_t>(pointer_);
    return start < input_.size() ? std::string_view(input_).substr(start) : std::string_view();
  }
  // https://url.spec.whatwg.org/#is-special
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = url_.is_special();
  }
  // "url is special and c is U+005C (\)".
  bool special_backslash() const { return special() && c() == '\\'; }

  void shorten_path();
  void copy_base_authority();
  Outcome scheme_start(bool& done);
  Outcome scheme(bool& done);
  Outcome no_scheme();
  void special_relative_or_authority();
  void path_or_authority();
  void relative();
  void relative_slash();
  void special_authority_slashes();
  void special_authority_ignore_slashes();
  Outcome authority();
  Outcome host(bool& done);
  Outcome port(bool& done);
  void file();
  void file_slash();
  Outcome file_host(bool& done);
  void path_start();
  void path();
  void opaque_path();
  void query();
  void fragment();

  std::string input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<State> override_;
  bool special_;  // url_.is_special(), kept with every change of the scheme
  State state_ = State::kSchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
  // 3. A file URL's lone normalized Windows drive letter stays.
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_normalized_windows_drive_letter(url_.path[0])) {
    return;
  }
  // 4. Remove path's last item, if any.
  if (!url_.path.empty()) url_.path.pop_back();
}

// "Set url's username to base's username, url's password to base's password,
// url's host to base's host, url's port to base's port".
void Parser::copy_base_authority() {
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

// https://url.spec.whatwg.org/#concept-basic-url-parser, step 9: "Keep running
// the following state machine by switching on state. If after a run pointer
// points to the EOF code point, go to the next step. Otherwise, increase
// pointer by 1 and continue with the state machine."
std::optional<UrlError> Parser::run() {
  // Step 4: "Let state be state override if given, or scheme start state".
  state_ = override_.value_or(State::kSchemeStart);
  for (;; ++pointer_) {
    bool done = false;
    Outcome failure;
    switch (state_) {
      case State::kSchemeStart:
        failure = scheme_start(done);
        break;
      case State::kScheme:
        failure = scheme(done);
        break;
      case State::kNoScheme:
        failure = no_scheme();
        break;
      case State::kSpecialRelativeOrAuthority:
        special_relative_or_authority();
        break;
      case State::kPathOrAuthority:
        path_or_authority();
        break;
      case State::kRelative:
        relative();
        break;
      case State::kRelativeSlash:
        relative_slash();
        break;
      case State::kSpecialAuthoritySlashes:
        special_authority_slashes();
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        special_authority_ignore_slashes();
        break;
      case State::kAuthority:
        failure = authority();
        break;
      case State::kHost:
      case State::kHostname:
        failure = host(done);
        break;
      case State::kPort:
        failure = port(done);
        break;
      case State::kFile:
        file();
        break;
      case State::kFileSlash:
        file_slash();
        break;
      case State::kFileHost:
        failure = file_host(done);
        break;
      case State::kPathStart:
        path_start();
        break;
      case State::kPath:
        path();
        break;
      case State::kOpaquePath:
        opaque_path();
        break;
      case State::kQuery:
        query();
        break;
      case State::kFragment:
        fragment();
        break;
    }
    if (failure) return failure;
    // A pointer of -1 ("start over") points nowhere, not to the EOF code point.
    if (done || (c() == kEof && pointer_ >= 0)) return std::nullopt;
  }
}

// https://url.spec.whatwg.org/#scheme-start-state
Parser::Outcome Parser::scheme_start(bool& done) {
  if (is_ascii_alpha(c())) {
    // 1. "If c is an ASCII alpha, append c, lowercased, to buffer, and set
    // state to scheme state."
    buffer_ += ascii_lower(static_cast<char>(c()));
    state_ = State::kScheme;
  } else if (!override_) {
    // 2. "Otherwise, if state override is not given, set state to no scheme
    // state and decrease pointer by 1."
    state_ = State::kNoScheme;
    --pointer_;
  } else {
    // 3. "Otherwise, return failure."
    done = true;
    return UrlError::kInvalidOverride;
  }
  return std::nullopt;
}

// https://url.spec.whatwg.org/#scheme-state
Parser::Outcome Parser::scheme(bool& done) {
  int ch = c();
  // 1. "If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.),
  // append c, lowercased, to buffer."
  if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
    buffer_ += ascii_lower(static_cast<char>(ch));
    return std::nullopt;
  }
  // 2. "Otherwise, if c is U+003A (:)":
  if (ch == ':') {
    // 2.1. Under a state override, return when the new scheme would change
    // whether the URL is special, give a file URL credentials or a port, or
    // take an empty host out of a file URL.
    if (override_) {
      bool buffer_special = is_special_scheme(buffer_);
      if (url_.is_special() != buffer_special ||
          ((url_.includes_credentials() || url_.port) && buffer_ == "file") ||
          (url_.scheme == "file" && url_.host && url_.host->empty())) {
        done = true;
        return std::nullopt;
      }
    }
    // 2.2. "Set url's scheme to buffer."
    set_scheme(std::move(buffer_));
    // 2.4. "Set buffer to the empty string." (done here: the move above
    // leaves buffer_ unspecified)
    buffer_.clear();
    // 2.3. Under a state override, a default port goes, and the parser returns.
    if (override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      done = true;
      return std::nullopt;
    }
    if (url_.scheme == "file") {
      // 2.5. "If url's scheme is "file"": file state.
      state_ = State::kFile;
    } else if (special() && base_ && base_->scheme == url_.scheme) {
      // 2.6. Special, with a base of the same scheme: special relative or
      // authority state.
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special()) {
      // 2.7. "Otherwise, if url is special, set state to special authority
      // slashes state."
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      // 2.8. "Otherwise, if remaining starts with an U+002F (/), set state to
      // path or authority state and increase pointer by 1."
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      // 2.9. "Otherwise, set url's path to the empty string and set state to
      // opaque path state."
      url_.opaque_path = true;
      url_.path.assign(1, std::string());
      state_ = State::kOpaquePath;
    }
    return std::nullopt;
  }
  // 3. "Otherwise, if state override is not given, set buffer to the empty
  // string, state to no scheme state, and start over (from the first code
  // point in input)." The loop's increment brings the pointer to 0.
  if (!override_) {
    buffer_.clear();
    state_ = State::kNoScheme;
    pointer_ = -1;
    return std::nullopt;
  }
  // 4. "Otherwise, return failure."
  done = true;
  return UrlError::kInvalidOverride;
}

// https://url.spec.whatwg.org/#no-scheme-state
Parser::Outcome Parser::no_scheme() {
  // 1. No base, or a base with an opaque path and c not "#": failure.
  if (!base_) return UrlError::kRelativeWithoutBase;
  if (base_->opaque_path) {
    if (c() != '#') return UrlError::kRelativeWithOpaqueBase;
    // 2. A base with an opaque path and c "#": base's scheme, path and query,
    // an empty fragment; fragment state.
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    url_.fragment = std::string();
    state_ = State::kFragment;
    return std::nullopt;
  }
  // 3 and 4. "If base's scheme is not "file", set state to relative state",
  // otherwise file state; "decrease pointer by 1".
  state_ = base_->scheme != "file" ? State::kRelative : State::kFile;
  --pointer_;
  return std::nullopt;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
void Parser::special_relative_or_authority() {
  if (c() == '/' && remaining().starts_with('/')) {
    // 1. "If c is U+002F (/) and remaining starts with U+002F (/), then set
    // state to special authority ignore slashes state and increase pointer by 1."
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    // 2. "Otherwise, ... set state to relative state and decrease pointer by 1."
    state_ = State::kRelative;
    --pointer_;
  }
}

// https://url.spec.whatwg.org/#path-or-authority-state
void Parser::path_or_authority() {
  if (c() == '/') {
    // 1. "If c is U+002F (/), then set state to authority state."
    state_ = State::kAuthority;
  } else {
    // 2. "Otherwise, set state to path state, and decrease pointer by 1."
    state_ = State::kPath;
    --pointer_;
  }
}

// https://url.spec.whatwg.org/#relative-state
void Parser::relative() {
  // 2. "Set url's scheme to base's scheme."
  set_scheme(base_->scheme);
  // 3 and 4. "/", or "\" in a special URL: relative slash state.
  if (c() == '/' || special_backslash()) {
    state_ = State::kRelativeSlash;
    return;
  }
  // 5.1. Otherwise take base's username, password, host, port, path and query.
  copy_base_authority();
  url_.path = base_->path;
  url_.query = base_->query;
  if (c() == '?') {
    // 5.2. "If c is U+003F (?), then set url's query to the empty string, and
    // state to query state."
    url_.query = std::string();
    state_ = State::kQuery;
  } else if (c() == '#') {
    // 5.3. "Otherwise, if c is U+0023 (#), set url's fragment to the empty
    // string and state to fragment state."
    url_.fragment = std::string();
    state_ = State::kFragment;
  } else if (c() != kEof) {
    // 5.4. "Otherwise, if c is not the EOF code point": query to null, shorten
    // url's path, path state, and decrease pointer by 1.
    url_.query.reset();
    shorten_path();
    state_ = State::kPath;
    --pointer_;
  }
}

// https://url.spec.whatwg.org/#relative-slash-state
void Parser::relative_slash() {
  if (special() && (c() == '/' || c() == '\\')) {
    // 1. "If url is special and c is U+002F (/) or U+005C (\)": special
    // authority ignore slashes state.
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c() == '/') {
    // 2. "Otherwise, if c is U+002F (/), then set state to authority state."
    state_ = State::kAuthority;
  } else {
    // 3. Otherwise base's username, password, host and port; path state, and
    // "decrease pointer by 1".
    copy_base_authority();
    state_ = State::kPath;
    --pointer_;
  }
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
void Parser::special_authority_slashes() {
  // 1 and 2. Special authority ignore slashes state either way: over "//"
  // ("increase pointer by 1"), or from here ("decrease pointer by 1").
  state_ = State::kSpecialAuthorityIgnoreSlashes;
  if (c() == '/' && remaining().starts_with('/'))
    ++pointer_;
  else
    --pointer_;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
void Parser::special_authority_ignore_slashes() {
  // 1. "If c is neither U+002F (/) nor U+005C (\), then set state to authority
  // state and decrease pointer by 1." 2. Otherwise the slash is skipped.
  if (c() != '/' && c() != '\\') {
    state_ = State::kAuthority;
    --pointer_;
  }
}

// https://url.spec.whatwg.org/#authority-state
Parser::Outcome Parser::authority() {
  int ch = c();
  if (ch == '@') {
    // 1. "If c is U+0040 (@)":
    // 1.2. "If atSignSeen is true, then prepend "%40" to buffer."
    if (at_sign_seen_) buffer_.insert(0, "%40");
    // 1.3. "Set atSignSeen to true."
    at_sign_seen_ = true;
    // 1.4. For each code point in buffer: the first ":" starts the password;
    // everything else is percent-encoded (userinfo set) into the username or
    // the password.
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
      char b = buffer_[i];
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                             std::string_view(&b, 1), EncodeSet::kUserinfo);
    }
    // 1.5. "Set buffer to the empty string."
    buffer_.clear();
  } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
    // 2. At the end of the authority:
    // 2.1. "If atSignSeen is true and buffer is the empty string, host-missing
    // validation error, return failure."
    if (at_sign_seen_ && buffer_.empty()) return UrlError::kEmptyHost;
    // 2.2. "Decrease pointer by buffer's code point length + 1, set buffer to
    // the empty string, and set state to host state." (Bytes here, as the
    // pointer counts bytes.)
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::kHost;
  } else {
    // 3. "Otherwise, append c to buffer."
    buffer_ += static_cast<char>(ch);
  }
  return std::nullopt;
}

// https://url.spec.whatwg.org/#host-state and
// https://url.spec.whatwg.org/#hostname-state (one state with two names).
Parser::Outcome Parser::host(bool& done) {
  int ch = c();
  if (override_ && url_.scheme == "file") {
    // 1. "If state override is given and url's scheme is "file", then decrease
    // pointer by 1 and set state to file host state."
    --pointer_;
    state_ = State::kFileHost;
  } else if (ch == ':' && !inside_brackets_) {
    // 2. "Otherwise, if c is U+003A (:) and insideBrackets is false":
    // 2.1. An empty buffer: host-missing, failure.
    if (buffer_.empty()) return UrlError::kEmptyHost;
    // 2.2. "If state override is given and state override is hostname state,
    // then return failure."
    if (override_ == State::kHostname) {
      done = true;
      return UrlError::kInvalidOverride;
    }
    // 2.3 to 2.5. Host-parse buffer; on success set url's host, empty buffer,
    // port state.
    auto parsed = parse_host(buffer_, !special());
    if (!parsed.ok()) return parsed.error();
    url_.host = std::move(parsed.value());
    buffer_.clear();
    state_ = State::kPort;
  } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
    // 3. At the end of the host, "decrease pointer by 1, and":
    --pointer_;
    // 3.1. "If url is special and buffer is the empty string, host-missing
    // validation error, return failure."
    if (special() && buffer_.empty()) return UrlError::kEmptyHost;
    // 3.2. Under a state override, an empty host may not drop credentials or
    // a port: failure.
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      done = true;
      return UrlError::kInvalidOverride;
    }
    // 3.3 to 3.5. Host-parse buffer; set url's host, empty buffer, path start
    // state.
    auto parsed = parse_host(buffer_, !special());
    if (!parsed.ok()) return parsed.error();
    url_.host = std::move(parsed.value());
    buffer_.clear();
    state_ = State::kPathStart;
    // 3.6. "If state override is given, then return."
    if (override_) done = true;
  } else {
    // 4. Otherwise track "[" and "]" (insideBrackets) and append c to buffer.
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(ch);
  }
  return std::nullopt;
}

// https://url.spec.whatwg.org/#port-state
Parser::Outcome Parser::port(bool& done) {
  int ch = c();
  // 1. "If c is an ASCII digit, append c to buffer."
  if (is_ascii_digit(ch)) {
    buffer_ += static_cast<char>(ch);
    return std::nullopt;
  }
  // 2. At the end of the port, or at anything under a state override:
  if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash() || override_) {
    // 2.1. "If buffer is not the empty string":
    if (!buffer_.empty()) {
      // 2.1.1. The port is buffer in radix 10. Leading zeros are dropped first,
      // so that a long run of them still reads as a small number and the
      // conversion cannot overflow.
      std::size_t start = buffer_.find_first_not_of('0');
      std::string_view digits = start == std::string::npos
                                    ? std::string_view("0")
                                    : std::string_view(buffer_).substr(start);
      // 2.1.2. "If port is not a 16-bit unsigned integer, port-out-of-range
      // validation error, return failure."
      if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) {
        return UrlError::kInvalidPort;
      }
      // 2.1.3. "Set url's port to null, if port is url's scheme's default
      // port; otherwise to port."
      auto value = static_cast<std::uint16_t>(std::stoul(std::string(digits)));
      if (default_port(url_.scheme) == value)
        url_.port.reset();
      else
        url_.port = value;
      // 2.1.4. "Set buffer to the empty string."
      buffer_.clear();
      // 2.1.5. "If state override is given, then return."
      if (override_) {
        done = true;
        return std::nullopt;
      }
    }
    // 2.2. "If state override is given, then return failure."
    if (override_) {
      done = true;
      return UrlError::kInvalidOverride;
    }
    // 2.3. "Set state to path start state and decrease pointer by 1."
    state_ = State::kPathStart;
    --pointer_;
    return std::nullopt;
  }
  // 3. "Otherwise, port-invalid validation error, return failure."
  return UrlError::kInvalidPort;
}

// https://url.spec.whatwg.org/#file-state
void Parser::file() {
  // 1 and 2. "Set url's scheme to "file"." "Set url's host to the empty string."
  set_scheme("file");
  url_.host = std::string();
  if (c() == '/' || c() == '\\') {
    // 3. "If c is U+002F (/) or U+005C (\)": file slash state.
    state_ = State::kFileSlash;
  } else if (base_ && base_->scheme == "file") {
    // 4. "Otherwise, if base is non-null and base's scheme is "file"":
    // 4.1. Base's host, path and query.
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c() == '?') {
      // 4.2. "?": empty query, query state.
      url_.query = std::string();
      state_ = State::kQuery;
    } else if (c() == '#') {
      // 4.3. "#": empty fragment, fragment state.
      url_.fragment = std::string();
      state_ = State::kFragment;
    } else if (c() != kEof) {
      // 4.4. Anything else: query to null; shorten the path unless the rest
      // starts with a Windows drive letter, which empties it instead; path
      // state, and "decrease pointer by 1".
      url_.query.reset();
      if (!starts_with_windows_drive_letter(rest_from_pointer()))
        shorten_path();
      else
        url_.path.clear();
      state_ = State::kPath;
      --pointer_;
    }
  } else {
    // 5. "Otherwise, set state to path state, and decrease pointer by 1."
    state_ = State::kPath;
    --pointer_;
  }
}

// https://url.spec.whatwg.org/#file-slash-state
void Parser::file_slash() {
  // 1. "If c is U+002F (/) or U+005C (\)": file host state.
  if (c() == '/' || c() == '\\') {
    state_ = State::kFileHost;
    return;
  }
  // 2.1. With a file base: base's host, and base's drive letter unless the
  // rest starts with one of its own.
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  // 2.2. "Set state to path state, and decrease pointer by 1."
  state_ = State::kPath;
  --pointer_;
}

// https://url.spec.whatwg.org/#file-host-state
Parser::Outcome Parser::file_host(bool& done) {
  int ch = c();
  // 2. "Otherwise, append c to buffer."
  if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
    buffer_ += static_cast<char>(ch);
    return std::nullopt;
  }
  // 1. "If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or
  // U+0023 (#), then decrease pointer by 1 and then":
  --pointer_;
  if (!override_ && is_windows_drive_letter(buffer_)) {
    // 1.1. A Windows drive letter is no host: path state. The buffer is kept:
    // the path state takes it as the drive letter.
    state_ = State::kPath;
  } else if (buffer_.empty()) {
    // 1.2. An empty buffer: an empty host; return under a state override,
    // otherwise path start state.
    url_.host = std::string();
    if (override_) {
      done = true;
      return std::nullopt;
    }
    state_ = State::kPathStart;
  } else {
    // 1.3. Host-parse buffer (failure ends the parse); "localhost" becomes the
    // empty host; return under a state override, otherwise empty buffer and
    // path start state.
    auto parsed = parse_host(buffer_, !special());
    if (!parsed.ok()) return parsed.error();
    url_.host = parsed.value() == "localhost" ? std::string() : std::move(parsed.value());
    if (override_) {
      done = true;
      return std::nullopt;
    }
    buffer_.clear();
    state_ = State::kPathStart;
  }
  return std::nullopt;
}

// https://url.spec.whatwg.org/#path-start-state
void Parser::path_start() {
  int ch = c();
  if (special()) {
    // 1. "If url is special": path state; "if c is neither U+002F (/) nor
    // U+005C (\), then decrease pointer by 1."
    state_ = State::kPath;
    if (ch != '/' && ch != '\\') --pointer_;
  } else if (!override_ && ch == '?') {
    // 2. "Otherwise, if state override is not given and c is U+003F (?), set
    // url's query to the empty string and state to query state."
    url_.query = std::string();
    state_ = State::kQuery;
  } else if (!override_ && ch == '#') {
    // 3. The same for "#": empty fragment, fragment state.
    url_.fragment = std::string();
    state_ = State::kFragment;
  } else if (ch != kEof) {
    // 4. "Otherwise, if c is not the EOF code point": path state; "if c is not
    // U+002F (/), then decrease pointer by 1."
    state_ = State::kPath;
    if (ch != '/') --pointer_;
  } else if (override_ && !url_.host) {
    // 5. "Otherwise, if state override is given and url's host is null, append
    // the empty string to url's path."
    url_.path.emplace_back();
  }
}

// https://url.spec.whatwg.org/#path-state
void Parser::path() {
  int ch = c();
  bool slash = ch == '/' || special_backslash();
  // 1. At the end of a segment: EOF, "/", "\" in a special URL, or (without a
  // state override) "?" or "#".
  if (ch == kEof || slash || (!override_ && (ch == '?' || ch == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      // 1.2. A double-dot segment: shorten url's path; unless c is a slash,
      // append the empty string ("/usr/.." gives "/").
      shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_) && !slash) {
      // 1.3. A single-dot segment not followed by a slash: append the empty
      // string.
      url_.path.emplace_back();
    } else if (!is_single_dot_segment(buffer_)) {
      // 1.4. Any other segment is appended; a file URL's first segment that is
      // a Windows drive letter gets ":" as its second code point.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(std::move(buffer_));
    }
    // 1.5. "Set buffer to the empty string."
    buffer_.clear();
    // 1.6. "If c is U+003F (?), then set url's query to the empty string and
    // state to query state."
    if (ch == '?') {
      url_.query = std::string();
      state_ = State::kQuery;
    }
    // 1.7. "If c is U+0023 (#), then set url's fragment to the empty string
    // and state to fragment state."
    if (ch == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    }
  } else if (in_encode_set(static_cast<unsigned char>(ch), EncodeSet::kPath)) {
    // 2.3. "UTF-8 percent-encode c using the path percent-encode set and
    // append the result to buffer."
    char b = static_cast<char>(ch);
    append_percent_encoded(buffer_, std::string_view(&b, 1), EncodeSet::kPath);
  } else {
    // 2.3, for a byte outside the set: appended as it is.
    buffer_ += static_cast<char>(ch);
  }
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state (the opaque
// path state)
void Parser::opaque_path() {
  int ch = c();
  std::string& target = url_.path[0];
  if (ch == '?') {
    // 1. "If c is U+003F (?), then set url's query to the empty string and
    // state to query state."
    url_.query = std::string();
    state_ = State::kQuery;
  } else if (ch == '#') {
    // 2. "Otherwise, if c is U+0023 (#), then set url's fragment to the empty
    // string and state to fragment state."
    url_.fragment = std::string();
    state_ = State::kFragment;
  } else if (ch == ' ') {
    // 3. "Otherwise, if c is U+0020 SPACE": "%20" when remaining starts with
    // "?" or "#", so that the space survives the trimming of a re-parse;
    // otherwise a space.
    std::string_view rest = remaining();
    target += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
  } else if (ch != kEof) {
    // 4. "Otherwise, if c is not the EOF code point": "UTF-8 percent-encode c
    // using the C0 control percent-encode set and append the result to url's
    // path."
    char b = static_cast<char>(ch);
    append_percent_encoded(target, std::string_view(&b, 1), EncodeSet::kC0Control);
  }
}

// https://url.spec.whatwg.org/#query-state
void Parser::query() {
  int ch = c();
  // 2. "If one of the following is true: state override is not given and c is
  // U+0023 (#); c is the EOF code point":
  if ((!override_ && ch == '#') || ch == kEof) {
    // 2.1 and 2.2. Percent-encode buffer with the special-query set if url is
    // special, otherwise the query set, and append it to url's query.
    append_percent_encoded(*url_.query, buffer_,
                           special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    // 2.3. "Set buffer to the empty string."
    buffer_.clear();
    // 2.4. "If c is U+0023 (#), then set url's fragment to the empty string
    // and state to fragment state."
    if (ch == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    }
  } else {
    // 3.3. "Append c to buffer."
    buffer_ += static_cast<char>(ch);
  }
}

// https://url.spec.whatwg.org/#fragment-state
void Parser::fragment() {
  // 1. "If c is not the EOF code point": "UTF-8 percent-encode c using the
  // fragment percent-encode set and append the result to url's fragment."
  if (c() != kEof) {
    char ch = static_cast<char>(c());
    append_percent_encoded(*url_.fragment, std::string_view(&ch, 1), EncodeSet::kFragment);
  }
}

std::optional<UrlError> run_parser(std::string_view input, const UrlRecord* base, UrlRecord& url,
                                   std::optional<State> override) {
  Parser parser(clean_input(input, !override), base, url, override);
  return parser.run();
}

}  // namespace

std::string_view url_error_message(UrlError error) {
  switch (error) {
    case UrlError::kRelativeWithoutBase:
      return "relative URL without a base";
    case UrlError::kRelativeWithOpaqueBase:
      return "relative URL with a base that has an opaque path";
    case UrlError::kEmptyHost:
      return "empty host";
    case UrlError::kInvalidPort:
      return "invalid port number";
    case UrlError::kInvalidIpv4:
      return "invalid IPv4 address";
    case UrlError::kInvalidIpv6:
      return "invalid IPv6 address";
    case UrlError::kInvalidDomainCharacter:
      return "invalid domain character";
    case UrlError::kInvalidDomain:
      return "invalid international domain name";
    case UrlError::kInvalidOverride:
      return "invalid URL component";
  }
  return "invalid URL";
}

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool UrlRecord::is_special() const { return is_special_scheme(scheme); }

// https://url.spec.whatwg.org/#url-path-serializer
std::string serialize_path(const UrlRecord& url) {
  if (url.opaque_path) return url.path.empty() ? std::string() : url.path[0];
  std::string out;
  for (const std::string& segment : url.path) {
    out += '/';
    out += segment;
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-url-serializer (the host is kept
// serialised in the record, so step 2.3 only appends it).
std::string Url::href() const {
  const UrlRecord& u = record_;
  // 1. Scheme and ":".
  std::string out = u.scheme;
  out += ':';
  // 2. With a host: "//", the credentials and "@", the host, ":" and the port.
  if (u.host) {
    out += "//";
    if (u.includes_credentials()) {
      out += u.username;
      if (!u.password.empty()) {
        out += ':';
        out += u.password;
      }
      out += '@';
    }
    out += *u.host;
    if (u.port) {
      out += ':';
      out += std::to_string(*u.port);
    }
  } else if (!u.opaque_path && u.path.size() > 1 && u.path[0].empty()) {
    // 3. Without a host, a path starting with an empty segment gets "/." first:
    // keeps "//" at the start of a path from being read back as an authority.
    out += "/.";
  }
  // 4 to 6. The path, "?" and the query, "#" and the fragment.
  out += serialize_path(u);
  if (u.query) {
    out += '?';
    out += *u.query;
  }
  if (u.fragment) {
    out += '#';
    out += *u.fragment;
  }
  return out;
}

// The serialisation of https://url.spec.whatwg.org/#concept-url-origin ("null"
// for an opaque origin). A blob URL has no blob URL entry here: its origin is
// that of its path parsed as a URL when that is http(s).
std::string Url::origin() const {
  const UrlRecord& u = record_;
  if (u.scheme == "blob") {
    auto inner = parse_url(serialize_path(u));
    if (inner && (inner->record().scheme == "http" || inner->record().scheme == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (u.scheme == "http" || u.scheme == "https" || u.scheme == "ws" || u.scheme == "wss" ||
      u.scheme == "ftp") {
    std::string out = u.scheme + "://" + u.host.value_or("");
    if (u.port) out += ":" + std::to_string(*u.port);
    return out;
  }
  return "null";
}

std::string Url::host() const {
  if (!record_.host) return {};
  if (!record_.port) return *record_.host;
  return *record_.host + ":" + std::to_string(*record_.port);
}

std::string Url::port() const {
  return record_.port ? std::to_string(*record_.port) : std::string();
}

std::string Url::pathname() const { return serialize_path(record_); }

std::string Url::search() const {
  if (!record_.query || record_.query->empty()) return {};
  return "?" + *record_.query;
}

std::string Url::hash() const {
  if (!record_.fragment || record_.fragment->empty()) return {};
  return "#" + *record_.fragment;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  UrlRecord url;
  if (run_parser(input, base ? &base->record() : nullptr, url, std::nullopt)) return std::nullopt;
  return Url(std::move(url));
}

Result<Url> parse_url_or_error(std::string_view input, const Url* base) {
  UrlRecord url;
  if (auto failure = run_parser(input, base ? &base->record() : nullptr, url, std::nullopt)) {
    return make_error(std::string(url_error_message(*failure)));
  }
  return Url(std::move(url));
}

bool parse_url_component(std::string_view input, UrlRecord& url, UrlParserState state) {
  return !run_parser(input, nullptr, url, to_state(state)).has_value();
}

}  // namespace ivz::net
