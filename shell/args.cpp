#include "shell/args.h"

namespace ivz {

const nlohmann::json* ArgReader::find(std::string_view key) const {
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

}  // namespace ivz
