import { defineConfig } from "vitest/config";
import { WAIT_LIMIT_MS } from "./test/wait-limit";

// Browser tests: real Chromium against the packed page served like the app scheme.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    fileParallelism: false,
    // A test may wait for several events in turn, each under the shared limit.
    testTimeout: 6 * WAIT_LIMIT_MS,
    hookTimeout: 6 * WAIT_LIMIT_MS,
    expect: { poll: { timeout: WAIT_LIMIT_MS } },
  },
});
