// ivz-cookies: the cookie jar on the command line, for debugging and
// conformance runs. Reads one command a line from standard input:
//   set URL SET-COOKIE   stores a Set-Cookie value received from URL
//   get URL              prints the Cookie header value for URL (an empty line for none)
//   save PATH            writes the jar's persistent cookies to PATH, as the client saves
//   load PATH            adds the cookies of the cookie file at PATH
// Only `get` prints (and flushes), so a driving process reads one answer per
// get. A malformed line or a failed save or load is reported on standard
// error and the tool goes on; the exit status is then 1, else 0.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "base/task_runtime.h"
#include "http/cookie_file.h"
#include "http/cookie_file_io.h"
#include "http/cookie_jar.h"
#include "http/cookie_saver.h"

namespace {

using ivz::http::CookieJar;

// Splits off the first space-separated word of `rest`.
std::string_view next_word(std::string_view& rest) {
  const std::size_t space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return word;
}

class Session {
 public:
  Session() : jar_(std::make_shared<CookieJar>()), pool_("blocking", 1) {}

  // False when the line failed.
  bool run(std::string_view line) {
    std::string_view rest = line;
    const std::string_view command = next_word(rest);
    if (command == "set") {
      const std::string_view url = next_word(rest);
      if (url.empty()) return fail("usage: set URL SET-COOKIE");
      jar_->store_response_cookies(url, {std::string(rest)});
      return true;
    }
    if (command == "get" && !rest.empty()) {
      std::cout << jar_->cookie_header_for(rest) << '\n' << std::flush;
      return true;
    }
    if (command == "save" && !rest.empty()) return save(rest);
    if (command == "load" && !rest.empty()) return load(rest);
    if (command.empty() && rest.empty()) return true;
    return fail("unknown command: " + std::string(line));
  }

 private:
  bool save(std::string_view path) {
    ivz::http::CookieSaver saver(jar_, std::string(path), [this](std::function<void()> task) {
      pool_.post(std::move(task));
    });
    return saver.save_and_wait() || fail("could not save " + std::string(path));
  }

  bool load(std::string_view path) {
    auto text = ivz::http::read_cookie_file(std::string(path));
    if (!text) return fail(text.error());
    auto cookies = ivz::http::parse_cookie_file(*text);
    if (!cookies)
      return fail("not a cookie file: " + std::string(path) + " (" + cookies.error() + ")");
    jar_->add_loaded(std::move(*cookies));
    return true;
  }

  static bool fail(const std::string& message) {
    std::cerr << "ivz-cookies: " << message << '\n';
    return false;
  }

  std::shared_ptr<CookieJar> jar_;
  ivz::ThreadPool pool_;
};

}  // namespace

int main() {
  Session session;
  bool ok = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ok = session.run(line) && ok;
  }
  return ok ? 0 : 1;
}
