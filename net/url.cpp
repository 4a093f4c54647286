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

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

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

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and so does every tab and
// newline: they may not change what a URL means.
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

  int c() const {
    return pointer_ >= 0 && static_cast<std::size_t>(pointer_) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : kEof;
  }
  std::string_view remaining() const {
    std::size_t start = static_cast<std::size_t>(pointer_ + 1);
    return start < input_.size() ? std::string_view(input_).substr(start) : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    std::size_t start = static_cast<std::size_t>(pointer_);
    return start < input_.size() ? std::string_view(input_).substr(start) : std::string_view();
  }
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = url_.is_special();
  }
  bool special_backslash() const { return special() && c() == '\\'; }

  void shorten_path();
  void copy_base_authority();
  Outcome scheme_start(bool& done);
  Outcome scheme(bool& done);
  Outcome no_scheme();
  void relative();
  void relative_slash();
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

void Parser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_normalized_windows_drive_letter(url_.path[0])) {
    return;
  }
  if (!url_.path.empty()) url_.path.pop_back();
}

void Parser::copy_base_authority() {
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

std::optional<UrlError> Parser::run() {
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
        if (c() == '/' && remaining().starts_with('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::kRelative;
          --pointer_;
        }
        break;
      case State::kPathOrAuthority:
        if (c() == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --pointer_;
        }
        break;
      case State::kRelative:
        relative();
        break;
      case State::kRelativeSlash:
        relative_slash();
        break;
      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c() == '/' && remaining().starts_with('/'))
          ++pointer_;
        else
          --pointer_;
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c() != '/' && c() != '\\') {
          state_ = State::kAuthority;
          --pointer_;
        }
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
        if (c() != kEof) {
          char ch = static_cast<char>(c());
          append_percent_encoded(*url_.fragment, std::string_view(&ch, 1), EncodeSet::kFragment);
        }
        break;
    }
    if (failure) return failure;
    if (done || (c() == kEof && pointer_ >= 0)) return std::nullopt;
  }
}

Parser::Outcome Parser::scheme_start(bool& done) {
  if (is_ascii_alpha(c())) {
    buffer_ += ascii_lower(static_cast<char>(c()));
    state_ = State::kScheme;
  } else if (!override_) {
    state_ = State::kNoScheme;
    --pointer_;
  } else {
    done = true;
    return UrlError::kInvalidOverride;
  }
  return std::nullopt;
}

Parser::Outcome Parser::scheme(bool& done) {
  int ch = c();
  if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
    buffer_ += ascii_lower(static_cast<char>(ch));
    return std::nullopt;
  }
  if (ch == ':') {
    if (override_) {
      bool buffer_special = is_special_scheme(buffer_);
      if (url_.is_special() != buffer_special ||
          ((url_.includes_credentials() || url_.port) && buffer_ == "file") ||
          (url_.scheme == "file" && url_.host && url_.host->empty())) {
        done = true;
        return std::nullopt;
      }
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      done = true;
      return std::nullopt;
    }
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special() && base_ && base_->scheme == url_.scheme) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.opaque_path = true;
      url_.path.assign(1, std::string());
      state_ = State::kOpaquePath;
    }
    return std::nullopt;
  }
  if (!override_) {
    buffer_.clear();
    state_ = State::kNoScheme;
    pointer_ = -1;
    return std::nullopt;
  }
  done = true;
  return UrlError::kInvalidOverride;
}

Parser::Outcome Parser::no_scheme() {
  if (!base_) return UrlError::kRelativeWithoutBase;
  if (base_->opaque_path) {
    if (c() != '#') return UrlError::kRelativeWithOpaqueBase;
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    url_.fragment = std::string();
    state_ = State::kFragment;
    return std::nullopt;
  }
  state_ = base_->scheme != "file" ? State::kRelative : State::kFile;
  --pointer_;
  return std::nullopt;
}

void Parser::relative() {
  set_scheme(base_->scheme);
  if (c() == '/' || special_backslash()) {
    state_ = State::kRelativeSlash;
    return;
  }
  copy_base_authority();
  url_.path = base_->path;
  url_.query = base_->query;
  if (c() == '?') {
    url_.query = std::string();
    state_ = State::kQuery;
  } else if (c() == '#') {
    url_.fragment = std::string();
    state_ = State::kFragment;
  } else if (c() != kEof) {
    url_.query.reset();
    shorten_path();
    state_ = State::kPath;
    --pointer_;
  }
}

void Parser::relative_slash() {
  if (special() && (c() == '/' || c() == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c() == '/') {
    state_ = State::kAuthority;
  } else {
    copy_base_authority();
    state_ = State::kPath;
    --pointer_;
  }
}

Parser::Outcome Parser::authority() {
  int ch = c();
  if (ch == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
      char b = buffer_[i];
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                             std::string_view(&b, 1), EncodeSet::kUserinfo);
    }
    buffer_.clear();
  } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
    if (at_sign_seen_ && buffer_.empty()) return UrlError::kEmptyHost;
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::kHost;
  } else {
    buffer_ += static_cast<char>(ch);
  }
  return std::nullopt;
}

Parser::Outcome Parser::host(bool& done) {
  int ch = c();
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = State::kFileHost;
  } else if (ch == ':' && !inside_brackets_) {
    if (buffer_.empty()) return UrlError::kEmptyHost;
    if (override_ == State::kHostname) {
      done = true;
      return UrlError::kInvalidOverride;
    }
    auto parsed = parse_host(buffer_, !special());
    if (!parsed.ok()) return parsed.error();
    url_.host = std::move(parsed.value());
    buffer_.clear();
    state_ = State::kPort;
  } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash()) {
    --pointer_;
    if (special() && buffer_.empty()) return UrlError::kEmptyHost;
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      done = true;
      return UrlError::kInvalidOverride;
    }
    auto parsed = parse_host(buffer_, !special());
    if (!parsed.ok()) return parsed.error();
    url_.host = std::move(parsed.value());
    buffer_.clear();
    state_ = State::kPathStart;
    if (override_) done = true;
  } else {
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(ch);
  }
  return std::nullopt;
}

Parser::Outcome Parser::port(bool& done) {
  int ch = c();
  if (is_ascii_digit(ch)) {
    buffer_ += static_cast<char>(ch);
    return std::nullopt;
  }
  if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || special_backslash() || override_) {
    if (!buffer_.empty()) {
      std::size_t start = buffer_.find_first_not_of('0');
      std::string_view digits = start == std::string::npos
                                    ? std::string_view("0")
                                    : std::string_view(buffer_).substr(start);
      if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) {
        return UrlError::kInvalidPort;
      }
      auto value = static_cast<std::uint16_t>(std::stoul(std::string(digits)));
      if (default_port(url_.scheme) == value)
        url_.port.reset();
      else
        url_.port = value;
      buffer_.clear();
      if (override_) {
        done = true;
        return std::nullopt;
      }
    }
    if (override_) {
      done = true;
      return UrlError::kInvalidOverride;
    }
    state_ = State::kPathStart;
    --pointer_;
    return std::nullopt;
  }
  return UrlError::kInvalidPort;
}

void Parser::file() {
  set_scheme("file");
  url_.host = std::string();
  if (c() == '/' || c() == '\\') {
    state_ = State::kFileSlash;
  } else if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c() == '?') {
      url_.query = std::string();
      state_ = State::kQuery;
    } else if (c() == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    } else if (c() != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(rest_from_pointer()))
        shorten_path();
      else
        url_.path.clear();
      state_ = State::kPath;
      --pointer_;
    }
  } else {
    state_ = State::kPath;
    --pointer_;
  }
}

void Parser::file_slash() {
  if (c() == '/' || c() == '\\') {
    state_ = State::kFileHost;
    return;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::kPath;
  --pointer_;
}

Parser::Outcome Parser::file_host(bool& done) {
  int ch = c();
  if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
    buffer_ += static_cast<char>(ch);
    return std::nullopt;
  }
  --pointer_;
  if (!override_ && is_windows_drive_letter(buffer_)) {
    // The buffer is kept: the path state takes it as the drive letter.
    state_ = State::kPath;
  } else if (buffer_.empty()) {
    url_.host = std::string();
    if (override_) {
      done = true;
      return std::nullopt;
    }
    state_ = State::kPathStart;
  } else {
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

void Parser::path_start() {
  int ch = c();
  if (special()) {
    state_ = State::kPath;
    if (ch != '/' && ch != '\\') --pointer_;
  } else if (!override_ && ch == '?') {
    url_.query = std::string();
    state_ = State::kQuery;
  } else if (!override_ && ch == '#') {
    url_.fragment = std::string();
    state_ = State::kFragment;
  } else if (ch != kEof) {
    state_ = State::kPath;
    if (ch != '/') --pointer_;
  } else if (override_ && !url_.host) {
    url_.path.emplace_back();
  }
}

void Parser::path() {
  int ch = c();
  bool slash = ch == '/' || special_backslash();
  if (ch == kEof || slash || (!override_ && (ch == '?' || ch == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_) && !slash) {
      url_.path.emplace_back();
    } else if (!is_single_dot_segment(buffer_)) {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (ch == '?') {
      url_.query = std::string();
      state_ = State::kQuery;
    }
    if (ch == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    }
  } else if (in_encode_set(static_cast<unsigned char>(ch), EncodeSet::kPath)) {
    char b = static_cast<char>(ch);
    append_percent_encoded(buffer_, std::string_view(&b, 1), EncodeSet::kPath);
  } else {
    buffer_ += static_cast<char>(ch);
  }
}

void Parser::opaque_path() {
  int ch = c();
  std::string& target = url_.path[0];
  if (ch == '?') {
    url_.query = std::string();
    state_ = State::kQuery;
  } else if (ch == '#') {
    url_.fragment = std::string();
    state_ = State::kFragment;
  } else if (ch == ' ') {
    // A space just before the query or fragment is encoded so that it
    // survives the trimming of a re-parse.
    std::string_view rest = remaining();
    target += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
  } else if (ch != kEof) {
    char b = static_cast<char>(ch);
    append_percent_encoded(target, std::string_view(&b, 1), EncodeSet::kC0Control);
  }
}

void Parser::query() {
  int ch = c();
  if ((!override_ && ch == '#') || ch == kEof) {
    append_percent_encoded(*url_.query, buffer_,
                           special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    buffer_.clear();
    if (ch == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    }
  } else {
    buffer_ += static_cast<char>(ch);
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

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool UrlRecord::is_special() const { return is_special_scheme(scheme); }

std::string serialize_path(const UrlRecord& url) {
  if (url.opaque_path) return url.path.empty() ? std::string() : url.path[0];
  std::string out;
  for (const std::string& segment : url.path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  const UrlRecord& u = record_;
  std::string out = u.scheme;
  out += ':';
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
    // Keeps "//" at the start of a path from being read back as an authority.
    out += "/.";
  }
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
