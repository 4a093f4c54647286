// The start-up load of the jar, run once by the http service's start-up hook,
// in two parts: opening the file on the start-up road (its failures stop the
// start), and parsing what it holds, which may run while the page loads.
//
// A file the jar cannot take is refused, never repaired: it may hold the
// user's sessions, which a repair by hand or a later version can still read,
// so whoever loads it must not write over it.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "http/cookie_jar.h"

namespace ivz::http {

// The cookie file and what it held when it was opened: its text, or why it
// could not be read (a failed read, or a file over the size limit).
struct OpenedCookieFile {
  std::filesystem::path file;
  Result<std::string> text;
};

// Creates `data_directory` with its missing parents (mode 0700), removes
// the temporary files of a save that a killed process left there, opens
// `.cookies` in it without truncating (creating it empty, mode 0600) and
// reads it. An error when the directory cannot be created or the file cannot
// be opened.
Result<OpenedCookieFile> open_cookie_jar_file(const std::filesystem::path& data_directory);

// Loads the cookies `text` holds into the empty `jar`. The empty file of a
// first start is an empty jar. Text that is not UTF-8 or not a cookie file
// leaves the jar empty and is refused, saying why.
Result<void> load_cookie_text(const std::string& text, CookieJar& jar);

// load_cookie_text on what the opened file held; a file that could not be
// read is refused too.
Result<void> load_cookie_file(const OpenedCookieFile& opened, CookieJar& jar);

// Both parts in turn: the file, and whether the jar took what it held.
struct LoadedCookieFile {
  std::filesystem::path file;
  Result<void> loaded;
};
Result<LoadedCookieFile> load_cookie_jar(const std::filesystem::path& data_directory,
                                         CookieJar& jar);

}  // namespace ivz::http
