// The permission table that decides which commands the page may call, and the
// check the command bridge runs before any command is dispatched.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ivz {

struct Grant {
  bool local = true;                       // the app's own page
  std::vector<std::string> remote_origins;  // URL patterns of foreign pages (none here)
  std::vector<std::string> windows;         // glob patterns on window labels
  std::vector<std::string> webviews;        // glob patterns on web-view labels
  std::optional<int> scope_id;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantTable {
  std::vector<std::pair<std::string, std::vector<Grant>>> commands;  // sorted by key
  std::vector<std::pair<int, Scope>> scopes;                         // by scope id
  std::vector<std::pair<std::string, Scope>> global_scopes;          // by owner

  const std::vector<Grant>* grants_for(std::string_view command) const;
  const Scope* scope(int id) const;
  const Scope* global_scope(std::string_view owner) const;
};

// Resolves the three compiled-in capabilities; `api_base` is the
// pre-production API origin whose "/*" pattern scopes the HTTP commands.
GrantTable build_grant_table(std::string_view api_base);

struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  std::string page_origin;  // e.g. "app://localhost"
};

// What an allowed command receives for its own checks.
struct CommandScopes {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct AccessDecision {
  bool allowed = false;
  std::string refusal;  // "Command <key> not allowed by ACL" when refused
  CommandScopes scopes;
};


AccessDecision check_access(const GrantTable& table, std::string_view command,
                            const CallOrigin& caller, std::string_view app_origin);

// Glob match on labels: "*" any run, "?" one character, anything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace ivz
