/*
 * Turns a JSON update document into an UpdateManifest, stopping at the first field that is missing
 * or wrong. The readers run in a fixed order: version, notes, date, the per-platform map, then the
 * flat `url` and `signature`. The last step depends on the map, because the flat pair is required
 * only when no map was given. Type errors go through describe and invalid_type, so the message
 * names the key, what was found and what was expected.
 */
#include "update/manifest.h"

#include "net/url.h"

namespace ivz {
namespace {

using Json = nlohmann::ordered_json;

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Integers and floats land here: `notes` set to 5 gives "invalid type for `notes`: number `5`,
    // expected a string".
    default:
      return "number `" + value.dump() + "`";
  }
}

Error invalid_type(std::string_view key, const Json& value, std::string_view expected) {
  return make_error("invalid type for `" + std::string(key) + "`: " + describe(value) +
                    ", expected " + std::string(expected));
}

// A key that may be absent or null; otherwise a string.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid_type(key, *it, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

// The parse is only a check: the text is returned as the manifest wrote it, not in a normalised
// form.
Result<std::string> absolute_url(std::string_view key, const std::string& text) {
  auto url = net::parse_url_or_error(text);
  if (!url) return make_error("invalid value for `" + std::string(key) + "`: " + url.error());
  return text;
}

Result<Semver> read_version(const Json& document) {
  auto it = document.find("version");
  // `name` stands in only when `version` is absent; a `version` that is null is a type error.
  // Messages say `version` whichever key was read.
  if (it == document.end()) it = document.find("name");
  if (it == document.end()) return make_error("missing field `version`");
  if (!it->is_string()) return invalid_type("version", *it, "a string");
  const auto text = it->get<std::string>();
  auto version = parse_semver_lenient(text);
  if (!version) {
    return make_error("invalid value for `version`: " + it->dump() +
                      " is not a semantic version (MAJOR.MINOR.PATCH[-PRE][+BUILD])");
  }
  return std::move(*version);
}

Result<std::optional<DateTime>> read_pub_date(const Json& document) {
  IVZ_TRY(text, optional_string(document, "pub_date"));
  // No date is accepted, but a date that does not parse fails the whole manifest rather than being
  // dropped.
  if (!text) return std::optional<DateTime>();
  auto date = parse_rfc3339(*text);
  if (!date) return make_error("invalid value for `pub_date`: " + date.error());
  return std::optional<DateTime>(*date);
}

Result<ManifestPlatformEntry> read_platform_entry(const std::string& key, const Json& value) {
  if (!value.is_object()) return invalid_type("platforms." + key, value, "a map");
  const auto url = value.find("url");
  if (url == value.end()) return make_error("missing field `url` in `platforms." + key + "`");
  if (!url->is_string()) return invalid_type("platforms." + key + ".url", *url, "a string");
  const auto signature = value.find("signature");
  if (signature == value.end()) {
    return make_error("missing field `signature` in `platforms." + key + "`");
  }
  if (!signature->is_string()) {
    return invalid_type("platforms." + key + ".signature", *signature, "a string");
  }
  IVZ_TRY(checked, absolute_url("platforms." + key + ".url", url->get<std::string>()));
  // The signature is only known to be a string at this point; even an empty one passes.
  return ManifestPlatformEntry{std::move(checked), signature->get<std::string>()};
}

Result<void> read_platforms(const Json& document, UpdateManifest& manifest) {
  const auto it = document.find("platforms");
  // An empty map differs from none: `{}` still sets manifest.platforms, so the flat pair is then
  // not required.
  if (it == document.end() || it->is_null()) return {};
  if (!it->is_object()) return invalid_type("platforms", *it, "a map");
  std::map<std::string, ManifestPlatformEntry> platforms;
  for (const auto& [key, value] : it->items()) {
    // One bad entry fails the whole manifest, whichever platform it is for.
    IVZ_TRY(entry, read_platform_entry(key, value));
    platforms.emplace(key, std::move(entry));
  }
  manifest.platforms = std::move(platforms);
  return {};
}

// The flat form: one `url` and `signature` for every platform.
Result<void> read_flat_download(const Json& document, UpdateManifest& manifest) {
  IVZ_TRY(url, optional_string(document, "url"));
  IVZ_TRY(signature, optional_string(document, "signature"));
  // Checked even when the platform map leaves it unused, so a malformed top-level `url` still
  // fails the document.
  if (url) {
    IVZ_TRY_VOID(absolute_url("url", *url));
  }
  if (manifest.platforms) return {};  // the top-level pair is not used then
  if (!url) return make_error("the `url` field was not set on the updater response");
  if (!signature) return make_error("the `signature` field was not set on the updater response");
  manifest.url = std::move(url);
  manifest.signature = std::move(signature);
  return {};
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(const Json& document) {
  if (!document.is_object()) return invalid_type("manifest", document, "a map");
  UpdateManifest manifest;
  IVZ_TRY(version, read_version(document));
  manifest.version = std::move(version);

  IVZ_TRY(notes, optional_string(document, "notes"));
  manifest.notes = std::move(notes);

  IVZ_TRY(pub_date, read_pub_date(document));
  manifest.pub_date = pub_date;

  IVZ_TRY_VOID(read_platforms(document, manifest));
  IVZ_TRY_VOID(read_flat_download(document, manifest));
  return manifest;
}

}  // namespace ivz
