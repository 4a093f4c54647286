// A call whose arguments hold binary values travels as one body of type
// kArgsWithBytesType:
//
//   [<length of slice 0>,<length of slice 1>,...]\n
//   <the argument object as JSON, each binary value replaced by {"__ivz_bytes__":N}>\n
//   <the bytes of slice 0><the bytes of slice 1>...
//
// JSON text never holds a raw newline, so each line ends at the first one.
// The reader checks the whole frame before a handler sees it: the slices
// fill the rest of the body exactly, and every placeholder names a slice
// that exists, each slice named exactly once.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "shell/byte_slices.h"
#include "shell/call_body.h"

namespace ivz {

inline constexpr std::string_view kArgsWithBytesType = "application/x-ivz-args-with-bytes";

struct FramedArgs {
  nlohmann::json args;  // an object
  ByteSlices slices;
};

// Reads a body of kArgsWithBytesType; every failure is "invalid args for
// command `NAME`: WHY".
Result<FramedArgs> read_framed_args(std::string_view command_name, CallBody body);

}  // namespace ivz
