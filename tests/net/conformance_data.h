// Reads the web-platform-tests data files kept in tests/data/wpt/.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace ivz::net::testing {

// The files are read as-is. A lone surrogate escape (which a browser turns
// into U+FFFD when the string reaches the URL code) is replaced the same way
// first, because the JSON reader refuses it.
inline nlohmann::json load_conformance(const std::string& name) {
  std::ifstream in(std::string(IVZ_SOURCE_DIR) + "/tests/data/wpt/" + name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  auto escape_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    for (std::size_t k = 2; k < 6; ++k)
      if (!is_hex(text[i + k])) return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    int unit = escape_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int next = escape_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out += text[i];
  }
  return nlohmann::json::parse(out);
}

}  // namespace ivz::net::testing
