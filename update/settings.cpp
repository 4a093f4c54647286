/*
 * Turns the `updater` JSON entry into an UpdaterSettings value, or into an error text naming the
 * offending key. parse_updater_settings hands the same entry to one reader after another
 * (endpoints, pubkey, windows, requireSignedVersion), and the first failure ends the parse. The
 * https rule runs last, so a wrong type in a later key is reported ahead of an http endpoint. The
 * readers share no state, and an absent key other than `pubkey` leaves its default.
 */
#include "update/settings.h"

namespace ivz {
namespace {

// Strings are dumped with their JSON quotes, so the text abc reads `string "abc"`. Signed,
// unsigned and floating numbers are separate kinds in the JSON library and share the default
// branch: 5 gives "number `5`".
std::string type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "number `" + value.dump() + "`";
  }
}

Error invalid_type(const std::string& key, const nlohmann::json& value, const char* expected) {
  return make_error("invalid type for `" + key + "`: " + type_name(value) + ", expected " +
                    expected);
}

Result<std::vector<net::Url>> read_endpoints(const nlohmann::json& entry) {
  std::vector<net::Url> endpoints;
  const auto it = entry.find("endpoints");
  // An absent key means an empty list, but an explicit null goes on to the array test and fails as
  // "null, expected a sequence".
  if (it == entry.end()) return endpoints;
  if (!it->is_array()) return invalid_type("endpoints", *it, "a sequence");
  for (const auto& item : *it) {
    if (!item.is_string()) return invalid_type("endpoints", item, "a string");
    auto url = net::parse_url_or_error(item.get<std::string>());
    if (!url) {
      return make_error("invalid value for `endpoints`: " + item.dump() +
                        " is not an absolute URL (" + url.error() + ")");
    }
    endpoints.push_back(std::move(url).value());
  }
  return endpoints;
}

Result<WindowsInstallSettings> read_windows(const nlohmann::json& entry) {
  WindowsInstallSettings windows;
  const auto it = entry.find("windows");
  if (it == entry.end()) return windows;
  if (!it->is_object()) return invalid_type("windows", *it, "a map");
  if (const auto mode = it->find("installMode"); mode != it->end()) {
    if (!mode->is_string()) return invalid_type("windows.installMode", *mode, "a string");
    const auto parsed = parse_install_mode(mode->get<std::string>());
    if (!parsed) {
      return make_error(
          "unknown variant " + mode->dump() +
          " for `windows.installMode`, expected one of `basicUi`, `quiet`, `passive`");
    }
    // Reached only with a recognised name; without `installMode` the struct's kPassive stands.
    windows.install_mode = *parsed;
  }
  if (const auto args = it->find("installerArgs"); args != it->end()) {
    if (!args->is_array()) return invalid_type("windows.installerArgs", *args, "a sequence");
    for (const auto& arg : *args) {
      if (!arg.is_string()) return invalid_type("windows.installerArgs", arg, "a string");
      windows.installer_args.push_back(arg.get<std::string>());
    }
  }
  return windows;
}

// Passes an empty list, since there is no endpoint to object to.
Result<void> require_secure_endpoints(const std::vector<net::Url>& endpoints) {
  for (const auto& endpoint : endpoints) {
    if (endpoint.record().scheme != "https") {
      return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return {};
}

}  // namespace

Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& entry) {
  if (!entry.is_object()) return invalid_type("updater", entry, "a map");
  UpdaterSettings settings;

  IVZ_TRY(endpoints, read_endpoints(entry));
  settings.endpoints = std::move(endpoints);

  const auto pubkey = entry.find("pubkey");
  // The one required key. Only its presence and type are tested here; the text is stored
  // undecoded.
  if (pubkey == entry.end()) return make_error("missing field `pubkey`");
  if (!pubkey->is_string()) return invalid_type("pubkey", *pubkey, "a string");
  settings.pubkey = pubkey->get<std::string>();

  IVZ_TRY(windows, read_windows(entry));
  settings.windows = std::move(windows);

  if (const auto flag = entry.find("requireSignedVersion"); flag != entry.end()) {
    if (!flag->is_boolean()) return invalid_type("requireSignedVersion", *flag, "a boolean");
    settings.require_signed_version = flag->get<bool>();
  }

  IVZ_TRY_VOID(require_secure_endpoints(settings.endpoints));
  return settings;
}

}  // namespace ivz
