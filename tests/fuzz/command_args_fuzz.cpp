// Command argument reader: any bytes as a command's JSON body, then the
// readers of the arguments the update service takes (headers as pairs, time
// limits, text options, channels).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/args.h"
#include "shell/channel.h"
#include "update/updater_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto args = ivz::parse_arguments("check", body);
  if (!args) return 0;
  const ivz::ArgReader reader("check", *args);
  (void)ivz::read_check_options(reader);
  (void)reader.optional<std::uint64_t>("rid");
  (void)reader.optional<bool>("restartAfterInstall");
  (void)ivz::channels_in_args(*args);
  (void)args->dump();
  return 0;
}
