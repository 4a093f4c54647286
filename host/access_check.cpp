/*
 * Decides which page may call which command. build_grant_table expands each capability's
 * permission sets into single commands and files a grant under each, in a table kept sorted by
 * command name. check_access looks the command up there, tests each of its grants against the
 * calling page, window and webview, and gathers the scopes of those that match. A command with no
 * matching grant is refused.
 */
#include "host/access_check.h"

#include <algorithm>
#include <string>

#include "base/check.h"
#include "host/capabilities.h"

namespace ivz {
namespace {

const PermissionSet& find_set(std::string_view identifier) {
  const auto sets = permission_sets();
  const auto it = std::find_if(sets.begin(), sets.end(),
                               [&](const PermissionSet& s) { return s.identifier == identifier; });
  // find_if returns the end for an unknown name, so this check has to come before the dereference.
  IVZ_CHECK(it != sets.end(), "capability names an unknown permission set");
  return *it;
}

// Each command of an expanded set is one permission, in the set's order.
void expand_set(std::string_view identifier, std::vector<std::string_view>& commands) {
  const auto& set = find_set(identifier);
  // Included sets come first, at any depth, then the set's own commands. Includes must not form a
  // cycle, or the recursion would not end. A command reached by two routes is listed twice and
  // gets two grants.
  for (auto included : set.includes) expand_set(included, commands);
  commands.insert(commands.end(), set.commands.begin(), set.commands.end());
}

Grant grant_of(const Capability& capability, std::optional<int> scope_id) {
  Grant grant;
  grant.local = capability.local;
  grant.remote_origins.assign(capability.remote_origins.begin(), capability.remote_origins.end());
  grant.windows.assign(capability.windows.begin(), capability.windows.end());
  grant.webviews.assign(capability.webviews.begin(), capability.webviews.end());
  grant.scope_id = scope_id;
  return grant;
}

// Finds the command's grant list or inserts an empty one at its sorted position, which keeps the
// binary searches valid. The reference holds only until the next insertion into the table, so use
// it at once.
std::vector<Grant>& grants_slot(GrantTable& table, std::string_view command) {
  auto& commands = table.commands;
  auto it = std::lower_bound(commands.begin(), commands.end(), command,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (it == commands.end() || it->first != command) {
    it = commands.insert(it, {std::string(command), {}});
  }
  return it->second;
}

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

// Only the app's own page has the local context; no capability names a
// remote origin, so foreign pages match nothing.
bool context_matches(const Grant& grant, std::string_view page_origin,
                     std::string_view app_origin) {
  return grant.local && page_origin == app_origin;
}

// A match on either the window or the webview label is enough. A grant with both lists empty
// matches no caller.
bool caller_matches(const Grant& grant, const CallOrigin& caller) {
  return any_glob_matches(grant.windows, caller.window_label) ||
         any_glob_matches(grant.webviews, caller.webview_label);
}

void append_scope(CommandScopes& out, const Scope& scope) {
  out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
  out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
}

// Extracts the plugin name: "plugin:bench|bytes" gives "bench". A command without the prefix gives
// an empty view, and one without "|" gives everything after the prefix.
std::string_view owner_of(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return {};
  command.remove_prefix(prefix.size());
  return command.substr(0, command.find('|'));
}

}  // namespace

// Relies on `commands` being sorted by name. The result points into the table, and is null when
// the command has no entry.
const std::vector<Grant>* GrantTable::grants_for(std::string_view command) const {
  const auto it = std::lower_bound(
      commands.begin(), commands.end(), command,
      [](const auto& entry, std::string_view key) { return entry.first < key; });
  return it != commands.end() && it->first == command ? &it->second : nullptr;
}

const Scope* GrantTable::scope(int id) const {
  for (const auto& [scope_id, value] : scopes) {
    if (scope_id == id) return &value;
  }
  return nullptr;
}

const Scope* GrantTable::global_scope(std::string_view owner) const {
  for (const auto& [name, value] : global_scopes) {
    if (name == owner) return &value;
  }
  return nullptr;
}

GrantTable build_grant_table(std::string_view api_base) {
  GrantTable table;
  int next_scope_id = 1;
  for (const auto& capability : capabilities(api_base)) {
    for (const auto& entry : capability.permissions) {
      std::vector<std::string_view> commands;
      expand_set(entry.set, commands);
      const bool scoped = !entry.scope_allow.empty() || !entry.scope_deny.empty();
      for (auto command : commands) {
        std::optional<int> scope_id;
        if (scoped) {
          // Each command of a scoped entry gets its own id and its own copy of the scope. If the
          // first scoped entry expands to three commands, they take ids 1, 2 and 3.
          scope_id = next_scope_id++;
          table.scopes.push_back({*scope_id, Scope{entry.scope_allow, entry.scope_deny}});
        }
        grants_slot(table, command).push_back(grant_of(capability, scope_id));
      }
    }
  }
  return table;
}

AccessDecision check_access(const GrantTable& table, std::string_view command,
                            const CallOrigin& caller, std::string_view app_origin) {
  AccessDecision decision;
  if (const auto* grants = table.grants_for(command)) {
    // The loop does not stop at the first match, because the allow and deny lists of all matching
    // grants are joined.
    for (const auto& grant : *grants) {
      if (!context_matches(grant, caller.page_origin, app_origin)) continue;
      if (!caller_matches(grant, caller)) continue;
      decision.allowed = true;
      if (grant.scope_id) {
        if (const auto* scope = table.scope(*grant.scope_id)) append_scope(decision.scopes, *scope);
      }
    }
  }
  if (!decision.allowed) {
    decision.refusal = "Command " + std::string(command) + " not allowed by ACL";
    return decision;
  }
  // Reached only once a grant has matched, so a global scope adds to the lists but cannot allow a
  // command by itself.
  if (const auto* global = table.global_scope(owner_of(command))) {
    append_scope(decision.scopes, *global);
  }
  return decision;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      // Remembers where the star began so that a later mismatch can let it take one more
      // character. With "ma*n" and "maiden", the star first takes nothing, then "i", "id" and
      // "ide", after which "n" matches and both strings end.
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so only trailing stars may be left in the pattern: "main*" matches
  // "main", but "main?" does not.
  return p == pattern.size();
}

}  // namespace ivz
