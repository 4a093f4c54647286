// Semantic versions (Semantic Versioning 2.0.0 syntax). Ordering follows the
// 2.0.0 precedence rules, with build metadata as the last tie-breaker: a
// version with build metadata ranks above the same version without it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ivz {

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"

  // Canonical text: "1.2.3-rc.1+build.5".
  std::string to_string() const;

  friend std::strong_ordering operator<=>(const Semver& a, const Semver& b);
  friend bool operator==(const Semver& a, const Semver& b) { return (a <=> b) == 0; }
};

// Parses the exact 2.0.0 syntax: no leading "v", no leading zeros in numeric
// parts, non-empty identifiers of [0-9A-Za-z-].
std::optional<Semver> parse_semver(std::string_view text);

// Removes every leading "v" before parsing, as release manifests write them.
std::optional<Semver> parse_semver_lenient(std::string_view text);

}  // namespace ivz
