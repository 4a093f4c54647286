#include "shell/framed_args.h"

#include <string>
#include <utility>
#include <vector>

#include "shell/args.h"

namespace ivz {
namespace {

Error invalid(std::string_view command_name, std::string_view why) {
  return make_error("invalid args for command `" + std::string(command_name) +
                    "`: " + std::string(why));
}

// Step 1: the first line, the slices' lengths. Each is checked against what
// the body still holds, so no sum can overflow and a frame that claims more
// bytes than it carries is refused before anything is copied.
Result<std::vector<std::size_t>> read_lengths(std::string_view command_name,
                                              const std::string& line, std::size_t available) {
  const auto bad = invalid(command_name, "the slice lengths are not a list of byte counts");
  IVZ_TRY(parsed, parse_arguments(command_name, line));
  if (!parsed.is_array()) return bad;
  std::vector<std::size_t> lengths;
  lengths.reserve(parsed.size());
  std::size_t total = 0;
  for (const auto& value : parsed) {
    if (!value.is_number_unsigned()) return bad;
    const auto length = value.get<std::uint64_t>();
    if (length > available - total) {
      return invalid(command_name, "the body ends before its byte slices");
    }
    total += static_cast<std::size_t>(length);
    lengths.push_back(static_cast<std::size_t>(length));
  }
  if (total < available) return invalid(command_name, "the body holds bytes after its last slice");
  return lengths;
}

// Step 3: every placeholder in the arguments names a slice that exists, and
// each slice is named exactly once. The walk uses its own stack: the parser
// has already bounded the depth, and nothing here recurses on it.
Result<void> check_placeholders(std::string_view command_name, const nlohmann::json& args,
                                std::size_t slice_count) {
  std::vector<int> named(slice_count, 0);
  std::vector<const nlohmann::json*> pending{&args};
  while (!pending.empty()) {
    const nlohmann::json* value = pending.back();
    pending.pop_back();
    if (const auto index = byte_placeholder_index(*value)) {
      if (*index >= slice_count) {
        return invalid(command_name, "a placeholder names byte slice " + std::to_string(*index) +
                                         " of " + std::to_string(slice_count));
      }
      if (++named[*index] > 1) {
        return invalid(command_name, "byte slice " + std::to_string(*index) + " is named twice");
      }
      continue;
    }
    if (value->is_structured()) {
      for (const auto& member : *value) pending.push_back(&member);
    }
  }
  for (std::size_t i = 0; i < slice_count; ++i) {
    if (named[i] == 0) {
      return invalid(command_name,
                     "byte slice " + std::to_string(i) + " is named by no placeholder");
    }
  }
  return {};
}

}  // namespace

Result<FramedArgs> read_framed_args(std::string_view command_name, CallBody body) {
  const auto truncated = invalid(command_name, "the body ends before its argument text");
  const auto length_line = body.take_line();
  if (!length_line) return truncated;
  const auto args_line = body.take_line();
  if (!args_line) return truncated;
  IVZ_TRY(lengths, read_lengths(command_name, *length_line, body.size()));

  // Step 2: the arguments, parsed as a plain call's are.
  IVZ_TRY(args, parse_arguments(command_name, *args_line));
  if (!args.is_object()) {
    return invalid(command_name, "the arguments beside byte slices are not a JSON object");
  }
  IVZ_TRY_VOID(check_placeholders(command_name, args, lengths.size()));

  // Step 4: the slices, each taken out of the body's blocks as they pass.
  std::vector<SharedBytes> slices;
  slices.reserve(lengths.size());
  for (const auto length : lengths) slices.push_back(body.take(length));
  return FramedArgs{std::move(args), ByteSlices(std::move(slices))};
}

}  // namespace ivz
