// The start-up load of the jar, run once by the http service's start-up hook.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "http/cookie_jar.h"

namespace ivz::http {

// Creates `data_directory` with its missing parents (mode 0700), removes
// the temporary files of a save that a killed process left there, opens
// `.cookies` in it without truncating (creating it empty, mode 0600), and
// loads the cookies it holds into `jar`. A file that cannot be read, is not
// UTF-8 or not a cookie file (the empty file of a first start among them)
// leaves the jar empty and the file untouched. Returns the file's path; an
// error when the directory cannot be created or the file cannot be opened.
Result<std::filesystem::path> load_cookie_jar(const std::filesystem::path& data_directory,
                                              CookieJar& jar);

}  // namespace ivz::http
