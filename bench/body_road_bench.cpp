// Roads for bulk bytes from the host to page script, side by side in the
// client's real shell: whole ipc: replies of several sizes, Base64 text in a
// channel message (evaluate_javascript), and Base64 text as the argument of
// call_async_javascript_function. Prints one JSON line of MB/s medians.
//   xvfb-run -a build/ivz-body-road-bench
#include <dirent.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/shell_bench.h"
#include "shell/command_call.h"

namespace ivz::bench {
namespace {

// The script tag closes the body, so the heading is already parsed when the measurements start.
constexpr std::string_view kDocument = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>Body road benchmark</h1><script src="/bench.js"></script></body></html>)";

// A run moves 64 MiB, so 1 MiB pieces take 64 round trips and 4 MiB pieces take 16. The roads
// first run once unmeasured, then three rounds take them in turn and the middle speed is reported.
// CPU time is summed over those rounds: 1.92 s over 192 MiB gives 10 ms per MiB. piece() stores
// its resolver before invoking, since __benchTake may run before the reply arrives, and waits for
// both. viaChannel reads got right after the reply, so the channel message has to arrive first.
constexpr std::string_view kScript = R"JS(
const ivz = window.__ivz;
const total = 64 * 1048576;
const hasFromBase64 = typeof Uint8Array.fromBase64 === "function";
const decode = (text) => hasFromBase64 ? Uint8Array.fromBase64(text)
  : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
async function whole(size) {
  let bytes = 0;
  const started = performance.now();
  while (bytes < total) bytes += (await ivz.invoke("plugin:bench|bytes", { size })).byteLength;
  return bytes / ((performance.now() - started) / 1000) / 1e6;
}
let got = null;
const channel = ivz.registerChannel((m) => { got = decode(m); });
async function viaChannel(size) {
  let bytes = 0;
  const started = performance.now();
  while (bytes < total) {
    await ivz.invoke("plugin:bench2|b64", { size, onEvent: "__CHANNEL__:" + channel });
    bytes += got.byteLength;
  }
  return bytes / ((performance.now() - started) / 1000) / 1e6;
}
const waiters = new Map();
let decodeMs = 0;
window.__benchTake = (tag, text) => { const t = performance.now(); const bytes = decode(text); decodeMs += performance.now() - t; waiters.get(tag)(bytes); waiters.delete(tag); };
let nextTag = 1;
function piece(size, how = "call") {
  const tag = nextTag++;
  const arrived = new Promise((resolve) => waiters.set(tag, resolve));
  return ivz.invoke("plugin:bench2|" + how, { size, tag }).then(() => arrived);
}
async function viaEval(size) {
  let bytes = 0;
  const started = performance.now();
  while (bytes < total) bytes += (await piece(size, "eval")).byteLength;
  return bytes / ((performance.now() - started) / 1000) / 1e6;
}
async function viaCallAhead(size) {
  let bytes = 0;
  const started = performance.now();
  let next = piece(size);
  while (bytes < total) {
    const got = await next;
    if (bytes + got.byteLength < total) next = piece(size);
    bytes += got.byteLength;
  }
  return bytes / ((performance.now() - started) / 1000) / 1e6;
}
async function viaCall(size) {
  let bytes = 0;
  const started = performance.now();
  while (bytes < total) {
    bytes += (await piece(size)).byteLength;
  }
  return bytes / ((performance.now() - started) / 1000) / 1e6;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
(async () => {
  const runs = { whole1MiB: () => whole(1 << 20),
    channel1MiB: () => viaChannel(1 << 20),
    call1MiB: () => viaCall(1 << 20), callAhead1MiB: () => viaCallAhead(1 << 20), eval1MiB: () => viaEval(1 << 20), eval4MiB: () => viaEval(4 << 20) };
  const out = { hasFromBase64 };
  const xs = {};
  for (const [name, run] of Object.entries(runs)) { await run(); xs[name] = []; }
  const cpu = {};
  for (let i = 0; i < 3; i++)
    for (const [name, run] of Object.entries(runs)) {
      const c0 = await ivz.invoke("plugin:bench2|cpu");
      xs[name].push(await run());
      cpu[name] = (cpu[name] || 0) + (await ivz.invoke("plugin:bench2|cpu")) - c0;
    }
  for (const name of Object.keys(runs)) out[name] = Math.round(median(xs[name]));
  for (const name of Object.keys(runs)) out["cpuMsPerMiB_" + name] = +(cpu[name] * 1000 / (3 * 64)).toFixed(2);
  out.decodeMsPerMiB = decodeMs / (nextTag - 1) ;
  await ivz.invoke("plugin:bench|report", out);
})().catch((error) => ivz.invoke("plugin:bench|report", { error: String(error) }));
)JS";

// Finds the first toplevel window whose direct child is a web view; one nested deeper in other
// containers is not found. The result is borrowed from its window, and is null when no window
// matches.
WebKitWebView* find_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* at = windows; at && !view; at = at->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(at->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  // The list belongs to the caller but the windows in it do not, so only the list cells are freed.
  g_list_free(windows);
  return view;
}

// Encodes size filler bytes as one unbroken line, four characters for every three bytes begun: 1
// MiB becomes 1,398,104 characters.
std::string base64_of(std::size_t size) {
  std::string bytes(size, 'b');
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  // GLib allocated the text, so it goes back through g_free once the string has its own copy.
  g_free(text);
  return out;
}

// CPU seconds of this process and its descendants (the web and network processes).
double tree_cpu_seconds() {
  std::map<int, std::pair<int, double>> procs;  // pid -> (ppid, cpu)
  DIR* dir = opendir("/proc");
  // The whole table is read before any parent is followed, because a child can be listed before
  // its parent.
  while (dirent* entry = readdir(dir)) {
    const int pid = std::atoi(entry->d_name);
    // Entries that are not processes, such as "meminfo", convert to 0 and are skipped.
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process may exit between the listing and this read; it is then left out.
    if (!std::getline(in, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last ')'. In "42 (Web Process) S 7 ..." the rest starts at "S", which
    // is field 3, and field 4 gives the parent 7.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    int ppid = 0;
    double ticks = 0;
    for (int i = 3; rest >> field; ++i) {
      if (i == 4) ppid = std::atoi(field.c_str());
      // Fields 14 and 15 are user and system time, both in clock ticks.
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
      if (i == 15) break;
    }
    // At 100 ticks a second, 250 ticks become 2.5 seconds.
    procs[pid] = {ppid, ticks / double(sysconf(_SC_CLK_TCK))};
  }
  closedir(dir);
  double total = 0;
  for (const auto& [pid, info] : procs) {
    // Climbs from the process towards the root and adds its time once if the climb meets this
    // process. Starting at pid itself counts this process too; reaching pid 1, 0 or an unlisted
    // parent means it is no descendant.
    for (int at = pid; at > 1;) {
      if (at == getpid()) {
        total += info.second;
        break;
      }
      auto it = procs.find(at);
      if (it == procs.end()) break;
      at = it->second.first;
    }
  }
  return total;
}

// The bulk commands make their payload on each call, so encoding is part of the measured time.
// Their reply is a bare null; the bytes travel by the road under test.
class RoadService : public Service {
 public:
  RoadService() {
    add_command(
        "b64",
        [](const CommandCall& call) -> CommandResult {
          IVZ_TRY(size, call.reader().required<std::size_t>("size"));
          IVZ_TRY(channel, call.channel("onEvent"));
          // Sent before the reply is returned, because the page takes the decoded message as soon
          // as its invoke resolves.
          channel.send(nlohmann::json(base64_of(size)));
          return Reply(nlohmann::json(nullptr));
        },
        RunOn::caller);
    add_command(
        "eval",
        [](const CommandCall& call) -> CommandResult {
          IVZ_TRY(size, call.reader().required<std::size_t>("size"));
          IVZ_TRY(tag, call.reader().required<double>("tag"));
          // The text can stand between quotes unescaped, since Base64 has no quotes, backslashes
          // or line breaks here. The tag is cut to an int so that it is written as 7 and not
          // 7.000000.
          const std::string script =
              "window.__benchTake(" + std::to_string(int(tag)) + ",\"" + base64_of(size) + "\");";
          // No callback is given: the page learns of the arrival when the script calls
          // __benchTake. GTK and WebKit calls belong on the main loop's thread, so this handler
          // must not move to a worker.
          webkit_web_view_evaluate_javascript(find_view(), script.data(), gssize(script.size()),
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
          return Reply(nlohmann::json(nullptr));
        },
        RunOn::caller);
    // Returns a running total, not a difference; the page reads it before and after a run and
    // subtracts.
    add_command("cpu", [](const CommandCall&) -> CommandResult {
      return Reply(nlohmann::json(tree_cpu_seconds()));
    });
    add_command(
        "call",
        [](const CommandCall& call) -> CommandResult {
          IVZ_TRY(size, call.reader().required<std::size_t>("size"));
          IVZ_TRY(tag, call.reader().required<double>("tag"));
          const auto t0 = g_get_monotonic_time();
          auto text = base64_of(size);
          const auto t1 = g_get_monotonic_time();
          // These totals last across calls and have no lock, so calls must not overlap on
          // different threads.
          static double encode_us = 0;
          static int n = 0;
          encode_us += double(t1 - t0);
          // Prints the mean so far at every 50th call, scaled by the current size, which holds
          // while all calls use one size. At 1 MiB, 60,000 us over 50 calls prints 1200.
          if (++n % 50 == 0)
            std::fprintf(stderr, "encode us/MiB %.0f\n", encode_us / n / (double(size) / 1048576));
          GVariantDict dict;
          g_variant_dict_init(&dict, nullptr);
          g_variant_dict_insert(&dict, "text", "s", text.c_str());
          // Passed as a number because the page's waiters map is keyed by numbers; a string tag
          // would find no waiter.
          g_variant_dict_insert(&dict, "tag", "d", tag);
          const char* body = "window.__benchTake(tag, text);";
          // The dictionary's keys become the variables tag and text inside the body, so the
          // payload is passed as a value and is not parsed as script, unlike in "eval". The -1
          // says that the body ends at its null character.
          webkit_web_view_call_async_javascript_function(find_view(), body, -1,
                                                         g_variant_dict_end(&dict), nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
          return Reply(nlohmann::json(nullptr));
        },
        RunOn::caller);
  }
};

}  // namespace
}  // namespace ivz::bench

int main() {
  using namespace ivz;
  return bench::run_shell_bench(
      bench::kDocument, bench::kScript, [](AppBuilder& builder, AppContext& context) {
        // The name given here is the part between "plugin:" and "|" in the page's calls.
        builder.register_service("bench2", std::make_unique<bench::RoadService>());
        // Keep this list in step with the commands RoadService adds and the script invokes.
        for (const char* c :
             {"plugin:bench2|b64", "plugin:bench2|call", "plugin:bench2|cpu", "plugin:bench2|eval"})
          bench::grant_to_main(context.grants, c);
      });
}
