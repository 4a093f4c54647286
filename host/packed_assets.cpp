#include "host/packed_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace ivz {

const PackedAsset* AssetTable::find(std::string_view key) const {
  const auto it = std::lower_bound(
      assets_.begin(), assets_.end(), key,
      [](const PackedAsset& asset, std::string_view k) { return asset.key < k; });
  return it != assets_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::load(std::string_view key) const {
  const auto* asset = find(key);
  if (!asset) return std::nullopt;
  return brotli_decompress(asset->data);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  BrotliDecoderResult result;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    written = out.size() - available_out;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

const DocumentHashes* CspHashes::for_document(std::string_view key) const {
  for (const auto& document : per_document) {
    if (document.key == key) return &document;
  }
  return nullptr;
}

}  // namespace ivz
