/*
 * Turns the untyped JSON arguments of a command into a typed ClientConfig, checking each field's
 * presence, type and range on the way. The public function finds the `clientConfig` object and
 * runs one reading function per part, in a fixed order, and the first failure ends the read. All
 * of them share one ConfigReader, which looks members up and words the errors so that they name
 * the command. Results have two layers where a field may be left out: the outer one carries an
 * error, the inner optional says whether a value was given.
 */
#include "http/client_config.h"

#include <limits>

namespace ivz::http {
namespace {

using nlohmann::json;

// A JSON integer that is not negative (parsed text gives unsigned numbers,
// JSON built in code may give signed ones).
std::optional<std::uint64_t> whole_number(const json& value) {
  // The unsigned case comes first because values above the int64 range fit only there. A float is
  // refused even when it is whole, such as 5.0.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// Reads the fields of the `clientConfig` object; every error names the field
// by its path inside it ("proxy.https.basicAuth.username").
class ConfigReader {
 public:
  // Keeps only a view of the command name, so the text behind it must outlive the reader.
  explicit ConfigReader(std::string_view command) : command_(command) {}

  Error fail(std::string_view why) const {
    return make_error("invalid args `clientConfig` for command `" + std::string(command_) +
                      "`: " + std::string(why));
  }
  Error wrong_type(std::string_view field, std::string_view expected, const json& found) const {
    return fail("field `" + std::string(field) + "`: expected " + std::string(expected) +
                ", found " + found.type_name());
  }
  Error missing(std::string_view field) const {
    return fail("missing field `" + std::string(field) + "`");
  }

  // The member `key` of `object`, null when absent.
  static const json* member(const json& object, std::string_view key) {
    const auto it = object.find(key);
    // An explicit JSON null counts as absent, so a required field set to null is reported as
    // missing and an optional one as not given. The pointer leads into `object` and is valid only
    // while that stays unchanged.
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }

  // `key` is looked up in `object`, while `path` serves only the error text; they differ for
  // nested fields, as with "username" and "proxy.https.basicAuth.username".
  Result<std::string> text(const json& object, std::string_view key, std::string_view path) const {
    const json* value = member(object, key);
    if (!value) return missing(path);
    if (!value->is_string()) return wrong_type(path, "a string", *value);
    return value->get<std::string>();
  }

  Result<std::optional<std::string>> optional_text(const json& object, std::string_view key,
                                                   std::string_view path) const {
    const json* value = member(object, key);
    if (!value) return std::optional<std::string>{};
    if (!value->is_string()) return wrong_type(path, "a string", *value);
    return std::optional<std::string>{value->get<std::string>()};
  }

  Result<std::optional<bool>> optional_flag(const json& object, std::string_view key,
                                            std::string_view path) const {
    const json* value = member(object, key);
    if (!value) return std::optional<bool>{};
    if (!value->is_boolean()) return wrong_type(path, "a boolean", *value);
    return std::optional<bool>{value->get<bool>()};
  }

  // Reads an optional integer that must fit T. These fields sit at the top level, so `key` is also
  // the path in errors.
  template <class T>
  Result<std::optional<T>> optional_unsigned(const json& object, std::string_view key) const {
    const json* value = member(object, key);
    if (!value) return std::optional<T>{};
    const auto n = whole_number(*value);
    if (!n) {
      // Separates a negative integer such as -1 from a value of another type: 1.5 or "5" gets the
      // wrong-type message instead.
      if (value->is_number_integer()) return fail("field `" + std::string(key) + "`: negative");
      return wrong_type(key, "an unsigned integer", *value);
    }
    // For a 32-bit T, 4294967295 passes and 4294967296 fails. For a 64-bit T the comparison cannot
    // be true.
    if (*n > std::numeric_limits<T>::max()) {
      return fail("field `" + std::string(key) + "`: integer " + value->dump() + " out of range");
    }
    return std::optional<T>{static_cast<T>(*n)};
  }

 private:
  std::string_view command_;
};

Result<net::Url> read_url(const ConfigReader& reader, const json& config) {
  IVZ_TRY(text, reader.text(config, "url", "url"));
  auto url = net::parse_url_or_error(text);
  if (!url) return reader.fail("field `url`: " + url.error());
  return url;
}

// The list is required but may be empty. Order and repeated names are kept, since each pair is
// appended without a lookup.
Result<net::HeaderList> read_headers(const ConfigReader& reader, const json& config) {
  const json* list = ConfigReader::member(config, "headers");
  if (!list) return reader.missing("headers");
  if (!list->is_array()) return reader.wrong_type("headers", "an array", *list);
  net::HeaderList headers;
  headers.reserve(list->size());
  for (const auto& pair : *list) {
    // The order of these tests matters: `pair` is indexed only once it is known to be an array of
    // two.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return reader.fail("field `headers`: expected a list of [name, value] pairs of strings");
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

Result<std::optional<SharedBytes>> read_data(const ConfigReader& reader, const json& config,
                                             const TakeBytes& take_bytes) {
  const json* list = ConfigReader::member(config, "data");
  if (!list) return std::optional<SharedBytes>{};
  // Bytes the page sent beside the JSON go into the request as they are.
  auto slice = take_bytes(*list);
  if (!slice) return reader.fail("field `data`: " + slice.error());
  if (*slice) return std::move(*slice);
  if (!list->is_array()) return reader.wrong_type("data", "an array of bytes", *list);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(list->size());
  for (const auto& value : *list) {
    const auto byte = whole_number(value);
    // The range test comes before the narrowing cast, so 256 is an error and does not become 0; -1
    // and 1.0 already fail in whole_number.
    if (!byte || *byte > 255) {
      // Only a number is quoted in the message; for anything else the type name stands in, so a
      // long string or nested value is not copied into the error.
      return reader.fail("field `data`: expected a list of byte values 0-255, found " +
                         std::string(value.is_number() ? value.dump() : value.type_name()));
    }
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return std::optional<SharedBytes>{SharedBytes(std::move(bytes))};
}

Result<std::optional<BasicAuth>> read_basic_auth(const ConfigReader& reader, const json& config,
                                                 const std::string& path) {
  const json* auth = ConfigReader::member(config, "basicAuth");
  if (!auth) return std::optional<BasicAuth>{};
  if (!auth->is_object()) return reader.wrong_type(path, "an object", *auth);
  // Once the object is present both members are required, though either may be an empty string.
  IVZ_TRY(username, reader.text(*auth, "username", path + ".username"));
  IVZ_TRY(password, reader.text(*auth, "password", path + ".password"));
  return std::optional<BasicAuth>{BasicAuth{std::move(username), std::move(password)}};
}

// A UrlOrConfig: the proxy URL as text, or {url, basicAuth?, noProxy?}.
Result<std::optional<ProxyConfig>> read_url_or_config(const ConfigReader& reader, const json& proxy,
                                                      std::string_view key) {
  const std::string path = "proxy." + std::string(key);
  const json* value = ConfigReader::member(proxy, key);
  if (!value) return std::optional<ProxyConfig>{};
  ProxyConfig config;
  if (value->is_string()) {
    // The proxy URL stays text and is not parsed here, unlike the request URL.
    config.url = value->get<std::string>();
    return std::optional<ProxyConfig>{std::move(config)};
  }
  if (!value->is_object()) return reader.wrong_type(path, "a string or an object", *value);
  IVZ_TRY(url, reader.text(*value, "url", path + ".url"));
  config.url = std::move(url);
  IVZ_TRY(auth, read_basic_auth(reader, *value, path + ".basicAuth"));
  config.basic_auth = std::move(auth);
  IVZ_TRY(no_proxy, reader.optional_text(*value, "noProxy", path + ".noProxy"));
  config.no_proxy = std::move(no_proxy);
  return std::optional<ProxyConfig>{std::move(config)};
}

Result<std::optional<ProxyOptions>> read_proxy(const ConfigReader& reader, const json& config) {
  const json* proxy = ConfigReader::member(config, "proxy");
  if (!proxy) return std::optional<ProxyOptions>{};
  if (!proxy->is_object()) return reader.wrong_type("proxy", "an object", *proxy);
  ProxyOptions options;
  // Pairs each JSON key with the slot it fills, so the three entries share one code path. The
  // pointers lead into the local `options`, which is moved only after the loop. A `proxy` object
  // without these keys still gives a value, with three empty slots.
  for (auto [key, slot] : {std::pair{"all", &options.all}, std::pair{"http", &options.http},
                           std::pair{"https", &options.https}}) {
    IVZ_TRY(entry, read_url_or_config(reader, *proxy, key));
    *slot = std::move(entry);
  }
  return std::optional<ProxyOptions>{std::move(options)};
}

Result<std::optional<DangerousSettings>> read_danger(const ConfigReader& reader,
                                                     const json& config) {
  const json* danger = ConfigReader::member(config, "danger");
  if (!danger) return std::optional<DangerousSettings>{};
  if (!danger->is_object()) return reader.wrong_type("danger", "an object", *danger);
  IVZ_TRY(certs, reader.optional_flag(*danger, "acceptInvalidCerts", "danger.acceptInvalidCerts"));
  IVZ_TRY(hostnames,
          reader.optional_flag(*danger, "acceptInvalidHostnames", "danger.acceptInvalidHostnames"));
  // A flag left out counts as false. An empty `danger` object therefore gives settings with both
  // flags off, whereas a missing one gives no settings at all.
  return std::optional<DangerousSettings>{
      DangerousSettings{certs.value_or(false), hostnames.value_or(false)}};
}

}  // namespace

Result<ClientConfig> read_client_config(std::string_view command, const json& args) {
  return read_client_config(
      command, args, [](const json&) { return Result<std::optional<SharedBytes>>(std::nullopt); });
}

Result<ClientConfig> read_client_config(std::string_view command, const json& args,
                                        const TakeBytes& take_bytes) {
  const ConfigReader reader(command);
  // Arguments that are not an object end in the same missing-key error as an object without the
  // key.
  const json* config = args.is_object() ? ConfigReader::member(args, "clientConfig") : nullptr;
  if (!config) {
    return make_error("invalid args `clientConfig` for command `" + std::string(command) +
                      "`: missing required key clientConfig");
  }
  if (!config->is_object())
    return reader.fail(std::string("expected an object, found ") + config->type_name());

  ClientConfig result;
  // The order of these reads decides which error is reported when several fields are wrong: a bad
  // method hides a bad URL, and so on down to `danger`.
  IVZ_TRY(method, reader.text(*config, "method", "method"));
  result.method = std::move(method);
  IVZ_TRY(url, read_url(reader, *config));
  result.url = std::move(url);
  IVZ_TRY(headers, read_headers(reader, *config));
  result.headers = std::move(headers);
  IVZ_TRY(data, read_data(reader, *config, take_bytes));
  result.data = std::move(data);
  IVZ_TRY(max_redirections, reader.optional_unsigned<std::uint32_t>(*config, "maxRedirections"));
  result.max_redirections = max_redirections;
  IVZ_TRY(connect_timeout, reader.optional_unsigned<std::uint64_t>(*config, "connectTimeout"));
  result.connect_timeout_ms = connect_timeout;
  IVZ_TRY(proxy, read_proxy(reader, *config));
  result.proxy = std::move(proxy);
  IVZ_TRY(danger, read_danger(reader, *config));
  result.danger = danger;
  return result;
}

}  // namespace ivz::http
