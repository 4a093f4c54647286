// What the benchmarks that run the client's real shell share: a packed
// two-file page and a `bench` service, granted to the main window, whose
// `bytes` command answers `size` bytes (kReplyBytes when not given) and whose
// `report` command prints its arguments as one JSON line and ends the run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace ivz::bench {

// Hook for a benchmark's own services and grants before the app is built.
using ShellBenchSetup = std::function<void(AppBuilder&, AppContext&)>;

// Packs `document` as /index.html and `script` as /bench.js, builds the app
// with the bench service (and what `setup` adds) and runs the shell until
// the page reports.
int run_shell_bench(std::string_view document, std::string_view script,
                    const ShellBenchSetup& setup = {});

// Grants `command` to the main window, keeping the table sorted by key.
void grant_to_main(GrantTable& table, std::string command);

}  // namespace ivz::bench
