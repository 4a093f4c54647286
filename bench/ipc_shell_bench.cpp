// The client's shell carrying the benchmark page: the real command bridge
// (key, access check, task runtime, main-thread reply) with one extra service
// granted to the main window. Prints one JSON line and exits.
#include "base/startup_trace.h"
#include "bench/ipc_bench_page.h"
#include "bench/shell_bench.h"

int main() {
  ivz::trace_startup("main");
  return ivz::bench::run_shell_bench(ivz::bench::kBenchDocument, ivz::bench::kBenchScript);
}
