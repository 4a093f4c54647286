/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { WAIT_LIMIT_MS } from "./test/wait-limit";

// The build settings come from the environment so that the C++ build decides
// which deployment a packed page targets; the defaults are our own build.
const setting = (name: string, fallback: string) => process.env[name] || fallback;

export const buildSettings = {
  __IVZ_ENVIRONMENT__: setting("IVZ_ENVIRONMENT", "preprod"),
  __IVZ_TARGET_PLATFORM__: setting("IVZ_TARGET_PLATFORM", "linux"),
  __IVZ_PREPROD_API_BASE__: setting("IVZ_PREPROD_API_BASE", "https://api.preprod.erp.varnholt.be"),
  __IVZ_PRODUCTION_API_BASE__: setting("IVZ_PRODUCTION_API_BASE", "https://api.erp.varnholt.be"),
  // "on" only in the test flavour: the end-to-end suite drives the page's client.
  __IVZ_TEST_HOOKS__: setting("IVZ_TEST_HOOKS", "off"),
};

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: Object.fromEntries(
    Object.entries(buildSettings).map(([name, value]) => [name, JSON.stringify(value)]),
  ),
  build: {
    // The page's policy allows no inline script, so no preload polyfill.
    modulePreload: { polyfill: false },
    // Fonts must stay files: the policy allows fonts from the page's origin only.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    unstubGlobals: true,
    // A test may wait for several events in turn, each under the shared
    // limit; importing the whole page on a busy machine takes seconds.
    testTimeout: 6 * WAIT_LIMIT_MS,
    hookTimeout: 6 * WAIT_LIMIT_MS,
    expect: { poll: { timeout: WAIT_LIMIT_MS } },
  },
});
