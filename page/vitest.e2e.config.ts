import { defineConfig } from "vitest/config";

// Browser tests: real Chromium against the packed page served like the app scheme.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
