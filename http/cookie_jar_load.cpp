#include "http/cookie_jar_load.h"

#include "http/cookie_file.h"
#include "http/cookie_file_io.h"
#include "platform/files.h"

namespace ivz::http {

Result<OpenedCookieFile> open_cookie_jar_file(const std::filesystem::path& data_directory) {
  IVZ_TRY_VOID(create_private_directories(data_directory));
  std::filesystem::path file = data_directory / kCookieFileName;
  // What a save cut short left behind; no save of this process has begun.
  platform::remove_leftover_replacements(file);
  IVZ_TRY(text, open_and_read_cookie_file(file));
  return OpenedCookieFile{std::move(file), std::move(text)};
}

void load_cookie_text(const std::string& text, CookieJar& jar) {
  (void)jar.load([&](const CookieSink& take) { return read_cookie_file_text(text, take).ok(); });
}

Result<std::filesystem::path> load_cookie_jar(const std::filesystem::path& data_directory,
                                              CookieJar& jar) {
  IVZ_TRY(opened, open_cookie_jar_file(data_directory));
  load_cookie_text(opened.text, jar);
  return std::move(opened.file);
}

}  // namespace ivz::http
