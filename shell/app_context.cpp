#include "shell/app_context.h"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/check.h"
#include "base/thread_name.h"

namespace ivz {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
  const AssetTable* assets;
  const CspHashes* csp_hashes;
  std::optional<AppContext> context;
};

void* build_context_thread(void* data) {
  set_current_thread_name("app-context");
  auto* job = static_cast<ContextJob*>(data);
  job->context = build_app_context(*job->assets, *job->csp_hashes);
  return nullptr;
}

[[noreturn]] void thread_failure(int error) {
  IVZ_FATAL("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)));
}

}  // namespace

AppContext build_app_context(const AssetTable& assets, const CspHashes& csp_hashes) {
  AppContext context;
  context.config = app_config();
  context.package = package_info();
  const auto version = parse_semver(context.package.version);
  IVZ_CHECK(version.has_value(), "the package version is not a semantic version");
  context.version = *version;
  context.assets = &assets;
  context.csp_hashes = &csp_hashes;
  context.default_icon = app_icon_images();
  context.grants = build_grant_table(endpoint_settings().preprod_api_base);
  return context;
}

AppContext build_app_context_on_deep_stack(const AssetTable& assets, const CspHashes& csp_hashes) {
  ContextJob job{&assets, &csp_hashes, std::nullopt};
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) thread_failure(error);
  if (int error = pthread_attr_setstacksize(&attributes, kContextStackSize)) thread_failure(error);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error) thread_failure(error);
  IVZ_CHECK(pthread_join(thread, nullptr) == 0, "joining the context thread failed");
  IVZ_CHECK(job.context.has_value(), "the context thread built no context");
  return std::move(*job.context);
}

}  // namespace ivz
