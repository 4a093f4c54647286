/*
 * Turns the data directory into a filled jar: the opening step makes the directory, clears
 * leftovers and reads the text, and the loading step feeds that text to the jar. A directory or
 * open failure ends the call, while a failed read or a refused text travels inside the returned
 * value, so the caller still learns the file's path.
 */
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
  IVZ_TRY(read, open_and_read_cookie_file(file));
  if (!read) {
    // The shift turns bytes into whole MiB: 2097152 >> 20 gives 2.
    return OpenedCookieFile{std::move(file),
                            make_error("it could not be read whole or is over " +
                                       std::to_string(kMaxCookieFileBytes >> 20) + " MiB")};
  }
  return OpenedCookieFile{std::move(file), std::move(*read)};
}

Result<void> load_cookie_text(const std::string& text, CookieJar& jar) {
  // A first start's file: nothing to keep.
  if (text.empty()) return {};
  return jar.load([&](const CookieSink& take) { return read_cookie_file_text(text, take); });
}

Result<void> load_cookie_file(const OpenedCookieFile& opened, CookieJar& jar) {
  if (!opened.text) return opened.text.failure();
  return load_cookie_text(*opened.text, jar);
}

Result<LoadedCookieFile> load_cookie_jar(const std::filesystem::path& data_directory,
                                         CookieJar& jar) {
  IVZ_TRY(opened, open_cookie_jar_file(data_directory));
  // Kept rather than propagated, so a refusal still returns the path.
  Result<void> loaded = load_cookie_file(opened, jar);
  return LoadedCookieFile{std::move(opened.file), std::move(loaded)};
}

}  // namespace ivz::http
