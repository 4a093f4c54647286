// The start-up load of the jar, run once by the http service's start-up hook,
// in two parts: opening the file on the start-up road (its failures stop the
// start), and parsing what it holds, which may run while the page loads.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "http/cookie_jar.h"

namespace ivz::http {

// The cookie file and the text it held when it was opened.
struct OpenedCookieFile {
  std::filesystem::path file;
  std::string text;
};

// Creates `data_directory` with its missing parents (mode 0700), removes
// the temporary files of a save that a killed process left there, opens
// `.cookies` in it without truncating (creating it empty, mode 0600) and
// reads it. A file that cannot be read reads as empty text. An error when the
// directory cannot be created or the file cannot be opened.
Result<OpenedCookieFile> open_cookie_jar_file(const std::filesystem::path& data_directory);

// Loads the cookies `text` holds into `jar`. Text that is not UTF-8 or not a
// cookie file (the empty file of a first start among them) leaves the jar
// empty; the file is never touched here.
void load_cookie_text(const std::string& text, CookieJar& jar);

// Both parts in turn; the file's path.
Result<std::filesystem::path> load_cookie_jar(const std::filesystem::path& data_directory,
                                              CookieJar& jar);

}  // namespace ivz::http
