/*
 * Looks up packed files by key and unpacks them on demand; it also finds the hashes recorded for a
 * document. Nothing is cached, so each load() decompresses again into a buffer the caller owns.
 */
#include "host/packed_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace ivz {

const PackedAsset* AssetTable::find(std::string_view key) const {
  // The binary search relies on assets_ being sorted by key in byte order. It yields the first key
  // not less than the wanted one, so equality still has to be checked.
  const auto it = std::lower_bound(
      assets_.begin(), assets_.end(), key,
      [](const PackedAsset& asset, std::string_view k) { return asset.key < k; });
  return it != assets_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::load(std::string_view key) const {
  const auto* asset = find(key);
  if (!asset) return std::nullopt;
  return brotli_decompress(asset->data, asset->size);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t size) {
  // The packer recorded the size, so one pass decodes straight into the
  // answer's buffer: no growth, no copy.
  std::vector<std::uint8_t> out(size);
  // On input the capacity of the buffer, on output the number of bytes written. A stream that
  // yields fewer bytes than recorded still reports success, hence the second test.
  std::size_t decoded = size;
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &decoded, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != size) {
    return std::nullopt;
  }
  return out;
}

const DocumentHashes* CspHashes::for_document(std::string_view key) const {
  for (const auto& document : per_document) {
    if (document.key == key) return &document;
  }
  // A document without an entry is normal: policy_for() then uses the global script hashes alone.
  return nullptr;
}

}  // namespace ivz
