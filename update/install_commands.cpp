#include "update/install_commands.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/app_config.h"
#include "shell/app.h"
#include "update/verified_download.h"

namespace ivz {
namespace {

struct CommonArgs {
  ResourceId rid = 0;
  InstallCallOptions options;
};

Result<std::optional<std::chrono::milliseconds>> read_timeout(const ArgReader& reader) {
  IVZ_TRY(timeout, reader.optional<std::uint64_t>("timeout"));
  if (!timeout) return std::optional<std::chrono::milliseconds>{};
  return std::optional<std::chrono::milliseconds>{std::chrono::milliseconds(*timeout)};
}

Result<std::optional<bool>> read_restart(const ArgReader& reader) {
  return reader.optional<bool>("restartAfterInstall");
}

// `headers` present (even empty) replaces the handle's; absent keeps them.
Result<std::optional<net::HeaderList>> read_headers(const CommandCall& call) {
  const auto& args = call.args();
  if (!args.contains("headers") || args["headers"].is_null()) {
    return std::optional<net::HeaderList>{};
  }
  IVZ_TRY(headers, read_header_pairs(call.reader(), call.name()));
  return std::optional<net::HeaderList>{std::move(headers)};
}

Result<CommonArgs> read_download_args(const CommandCall& call) {
  const ArgReader reader = call.reader();
  CommonArgs args;
  IVZ_TRY(rid, reader.required<ResourceId>("rid"));
  args.rid = rid;
  IVZ_TRY(headers, read_headers(call));
  args.options.headers = std::move(headers);
  IVZ_TRY(timeout, read_timeout(reader));
  args.options.timeout = timeout;
  IVZ_TRY(restart, read_restart(reader));
  args.options.restart_after_install = restart;
  return args;
}

Result<UpdateHandle> handle_copy(const CommandCall& call, ResourceId rid,
                                 const InstallCallOptions& options) {
  IVZ_TRY(handle, call.resources().get<UpdateHandle>(rid));
  return apply_install_options(*handle, options);
}

ProgressSink channel_sink(const Channel& channel) {
  // Events keep their key order on the channel: "event" before "data".
  return [channel](const nlohmann::ordered_json& event) { channel.send(event); };
}

// The download's steps run on the workers, each only while it has work.
StepRunner worker_steps(App& app) {
  return [&runtime = app.runtime()](std::function<void()> step) { runtime.spawn(std::move(step)); };
}

// What both downloading commands share: their arguments, a copy of the named
// handle with the call's options, and the verified bytes.
struct VerifiedDownload {
  UpdateHandle handle;
  std::vector<std::uint8_t> bytes;
};

using VerifiedDownloadDone = std::function<void(Result<VerifiedDownload>)>;

void start_named_download(const UpdaterService& service, const CommandCall& call,
                          VerifiedDownloadDone done) {
  auto args = read_download_args(call);
  if (!args) return done(args.failure());
  auto handle = handle_copy(call, args->rid, args->options);
  if (!handle) return done(handle.failure());
  auto channel = call.channel("onEvent");
  if (!channel) return done(channel.failure());
  const CheckContext& context = service.context();
  IVZ_CHECK(context.client != nullptr, "the updater service has not started");
  // The handle goes on to the installation; the download takes its own copies.
  const UpdateHandle& download_handle = *handle;
  auto finished = [handle = *handle,
                   done = std::move(done)](Result<std::vector<std::uint8_t>> bytes) mutable {
    if (!bytes) return done(bytes.failure());
    done(VerifiedDownload{std::move(handle), std::move(bytes).value()});
  };
  start_verified_download(*context.client, context.user_agent, download_handle,
                          channel_sink(*channel), worker_steps(call.app()), std::move(finished));
}

void download_and_install(const UpdaterService& service, const CommandCall& call,
                          const InstallEnvironmentFactory& environment) {
  start_named_download(service, call, [call, environment](Result<VerifiedDownload> download) {
    if (!download) return call.reply(download.failure());
    // Writing and starting the installer waits on the disk: the blocking pool.
    call.app().runtime().spawn_blocking(
        [call, environment, download = std::move(download).value()] {
          auto installed = install_release(download.handle, download.bytes, environment(call));
          if (!installed) return call.reply(installed.failure());
          call.reply(Reply(nlohmann::json(nullptr)));
        });
  });
}

void download(const UpdaterService& service, const CommandCall& call) {
  start_named_download(service, call, [call](Result<VerifiedDownload> download) {
    if (!download) return call.reply(download.failure());
    auto release = std::make_shared<DownloadedRelease>();
    release->bytes = std::move(download->bytes);
    call.reply(Reply(nlohmann::json(call.resources().add(std::move(release)))));
  });
}

CommandResult install(const CommandCall& call, const InstallEnvironmentFactory& environment) {
  const ArgReader reader = call.reader();
  IVZ_TRY(update_rid, reader.required<ResourceId>("updateRid"));
  IVZ_TRY(bytes_rid, reader.required<ResourceId>("bytesRid"));
  IVZ_TRY(restart, read_restart(reader));
  InstallCallOptions options;
  options.restart_after_install = restart;
  IVZ_TRY(handle, handle_copy(call, update_rid, options));
  IVZ_TRY(release, call.resources().take<DownloadedRelease>(bytes_rid));
  IVZ_TRY_VOID(install_release(handle, release->bytes, environment(call)));
  return Reply(nlohmann::json(nullptr));
}

}  // namespace

InstallEnvironment default_install_environment(const CommandCall& call) {
  return process_install_environment(call.app().context().package.product_name,
                                     endpoint_settings().privilege_tool,
                                     endpoint_settings().package_installer);
}

void add_installation_commands(UpdaterService& service, InstallEnvironmentFactory environment) {
  // The downloads answer from the step that ends them; no worker waits for
  // the network meanwhile. `install` works on bytes already here.
  service.add_installation_command("download_and_install",
                                   [&service, environment](CommandCall call) {
                                     download_and_install(service, call, environment);
                                   });
  service.add_installation_command("download",
                                   [&service](CommandCall call) { download(service, call); });
  // Installing may wait minutes for the package manager or the user's
  // password: the blocking pool, never a command worker.
  service.add_installation_command("install", [environment](CommandCall call) {
    call.app().runtime().spawn_blocking(
        [call, environment] { call.reply(install(call, environment)); });
  });
}

}  // namespace ivz
