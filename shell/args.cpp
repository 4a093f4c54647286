/*
 * Turns a command's body into JSON and reads single arguments out of it, returning failures as
 * errors that name the command. parse_arguments() checks the limits before it parses; ArgReader
 * then looks up each key through find() and words its errors through fail().
 */
#include "shell/args.h"

#include "base/json_limits.h"

namespace ivz {

const nlohmann::json* ArgReader::find(std::string_view key) const {
  // Arguments that are no object hold no keys, so required() reports the key as missing and
  // optional() reads nothing.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error ArgReader::fail(std::string_view key, std::string why) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command_ +
                    "`: " + why);
}

Error ArgReader::wrong_type(std::string_view key, std::string_view expected,
                            const nlohmann::json& found) const {
  return fail(key, "expected " + std::string(expected) + ", found " + found.type_name());
}

namespace {

Error invalid_arguments(std::string_view command_name, std::string_view why) {
  return make_error("invalid args for command `" + std::string(command_name) +
                    "`: " + std::string(why));
}

}  // namespace

Error oversized_body_error(std::string_view command_name) {
  return invalid_arguments(
      command_name, "the body is larger than " + std::to_string(kMaxArgumentBytes) + " bytes");
}

Result<nlohmann::json> parse_arguments(std::string_view command_name, std::string_view body) {
  auto invalid = [&](std::string_view why) { return invalid_arguments(command_name, why); };
  if (auto violation = json_limit_violation(body, kMaxArgumentBytes)) return invalid(*violation);
  // With exceptions off, bad text gives a discarded value instead of a throw.
  auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded()) return invalid("not a JSON value");
  return parsed;
}

}  // namespace ivz
