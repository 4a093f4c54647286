// The permission sets compiled into the client, as data: which commands each
// owner's sets allow, and the three capabilities that grant them to the page.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

namespace ivz {

// A named set of permissions. Each command listed is one permission of its
// own (allowing that command); a set may also include other sets.
struct PermissionSet {
  std::string_view identifier;             // "core:app:default", "http:default"
  std::vector<std::string_view> includes;  // other sets, expanded in order
  std::vector<std::string_view> commands;  // full keys, "plugin:app|version"
};

struct PermissionEntry {
  std::string_view set;         // permission-set identifier
  std::vector<nlohmann::json> scope_allow;  // owner-defined values; empty for none
  std::vector<nlohmann::json> scope_deny;
};

struct Capability {
  std::string_view identifier;
  std::vector<std::string_view> windows;   // glob patterns on window labels
  std::vector<std::string_view> webviews;  // glob patterns on web-view labels
  bool local = true;
  std::vector<std::string_view> remote_origins;
  std::vector<PermissionEntry> permissions;
};

std::span<const PermissionSet> permission_sets();
// The capabilities in configuration order; `api_base` scopes http-preprod.
std::vector<Capability> capabilities(std::string_view api_base);

}  // namespace ivz
