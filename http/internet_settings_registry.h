// Reads a user's Internet Settings from the registry (Windows only): the
// values internet_settings_proxy_for() turns into a proxy.
#pragma once

#include <string_view>

#include "base/result.h"
#include "http/internet_settings.h"

namespace ivz::http {

// The key under HKEY_CURRENT_USER that Windows keeps them in.
inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The values under HKEY_CURRENT_USER\<subkey>. A missing key or value reads
// as unset (proxy off, empty text); a value of another type, or one the
// system cannot read, is an error naming it.
Result<InternetSettings> read_internet_settings(std::string_view subkey = kInternetSettingsKey);

}  // namespace ivz::http
