// The packed page: every file of the page build, Brotli-compressed at build
// time and compiled in as a constant table with exact-key lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ivz {

struct PackedAsset {
  std::string_view key;  // "/assets/index.js": "/" separators, leading "/"
  std::span<const std::uint8_t> data;  // one Brotli stream
  std::size_t size = 0;                 // decompressed length, recorded by the packer
};

// A read-only view of a packed table, sorted by key so that a lookup is one
// binary search with one comparison per step and one final key compare.
class AssetTable {
 public:
  constexpr AssetTable(std::span<const PackedAsset> sorted_assets) : assets_(sorted_assets) {}

  const PackedAsset* find(std::string_view key) const;
  // Decompresses the asset anew into a new buffer; nothing is cached.
  std::optional<std::vector<std::uint8_t>> load(std::string_view key) const;
  std::span<const PackedAsset> assets() const { return assets_; }

 private:
  std::span<const PackedAsset> assets_;
};

// Decompresses one Brotli stream of a known decompressed size into a new
// buffer of exactly that size; nothing when the stream is corrupt or its
// content has another length.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t size);

// Hashes of one HTML document's inline scripts and styles ("'sha256-…'").
struct DocumentHashes {
  std::string key;
  std::vector<std::string> script_hashes;
  std::vector<std::string> style_hashes;
};

// Content-security-policy sources that the packer records beside the table.
struct CspHashes {
  std::vector<std::string> global_script_hashes;  // apply to every HTML document
  std::vector<DocumentHashes> per_document;

  const DocumentHashes* for_document(std::string_view key) const;
};

// The page built into this executable (generated at build time).
const AssetTable& packed_page();
const CspHashes& packed_page_csp_hashes();

}  // namespace ivz
