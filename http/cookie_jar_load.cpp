#include "http/cookie_jar_load.h"

#include "http/cookie_file.h"
#include "http/cookie_file_io.h"
#include "platform/files.h"

namespace ivz::http {

Result<OpenedCookieFile> open_cookie_jar_file(const std::filesystem::path& data_directory) {
  if (auto created = create_private_directories(data_directory); !created) {
    return Error{created.error()};
  }
  std::filesystem::path file = data_directory / kCookieFileName;
  // What a save cut short left behind; no save of this process has begun.
  platform::remove_leftover_replacements(file);
  auto text = open_and_read_cookie_file(file);
  if (!text) return Error{text.error()};
  return OpenedCookieFile{std::move(file), std::move(*text)};
}

void load_cookie_text(const std::string& text, CookieJar& jar) {
  (void)jar.load([&](const CookieSink& take) { return read_cookie_file_text(text, take); });
}

Result<std::filesystem::path> load_cookie_jar(const std::filesystem::path& data_directory,
                                              CookieJar& jar) {
  auto opened = open_cookie_jar_file(data_directory);
  if (!opened) return Error{opened.error()};
  load_cookie_text(opened->text, jar);
  return std::move(opened->file);
}

}  // namespace ivz::http
