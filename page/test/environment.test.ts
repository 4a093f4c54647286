import { afterEach, describe, expect, test, vi } from "vitest";
import { waitFor } from "./wait-for";
import {
  ENVIRONMENTS,
  EnvironmentValidationError,
  resolveEnvironment,
  updatesEnabledFor,
} from "../src/env/environment";

describe("environments", () => {
  test("lists production first, then preprod, with the API servers of each", () => {
    expect(ENVIRONMENTS).toEqual([
      { name: "production", label: "Production", apiUrl: "https://api.erp.varnholt.be" },
      { name: "preprod", label: "Préprod", apiUrl: "https://api.preprod.erp.varnholt.be" },
    ]);
  });

  test.each(["production", "preprod"])("resolves %s to its row", (name) => {
    expect(resolveEnvironment(name)).toEqual(ENVIRONMENTS.find((e) => e.name === name));
  });

  test.each(["", "staging", "Preprod", "preprod ", "label", "__proto__"])(
    "rejects the unknown name %j",
    (name) => {
      expect(() => resolveEnvironment(name)).toThrow(EnvironmentValidationError);
    },
  );

  test.each([
    ["windows", true],
    ["darwin", true],
    ["linux", true],
    ["android", false],
    ["ios", false],
    ["web", false],
    ["", false],
    ["Linux", false],
  ])("updates on target platform %j: %s", (platform, enabled) => {
    expect(updatesEnabledFor(platform)).toBe(enabled);
  });
});

describe("start-up", () => {
  function buildFor(environment: string, testHooks = false) {
    document.body.innerHTML = '<div id="root"></div>';
    vi.resetModules();
    vi.doMock("../src/env/build-settings", () => ({
      BUILD_ENVIRONMENT: environment,
      BUILD_TARGET_PLATFORM: "linux",
      PREPROD_API_BASE: "https://api.preprod.erp.varnholt.be",
      PRODUCTION_API_BASE: "https://api.erp.varnholt.be",
      TEST_HOOKS_ENABLED: testHooks,
    }));
  }

  afterEach(() => {
    vi.doUnmock("../src/env/build-settings");
    vi.resetModules();
    document.body.innerHTML = "";
    delete window.__ivz;
    delete window.__ivzTest;
  });

  test.each([false, true])(
    "renders the shell for a known environment (test hooks: %s)",
    async (testHooks) => {
      window.__ivz = {
        // The version; and no newer release, so the gate lets the shell through.
        invoke: (command) => Promise.resolve(command === "plugin:app|version" ? "1.0.3" : null),
        registerChannel: () => 1,
        unregisterChannel: () => {},
      };
      buildFor("preprod", testHooks);
      await import("../src/main");
      await waitFor(() =>
        expect(document.querySelector("header")?.textContent).toContain("Préprod"),
      );
      // Only the test flavour hands the suite the page's shared objects.
      if (testHooks) {
        const { api } = await import("../src/api");
        expect(window.__ivzTest?.api).toBe(api);
        expect(window.__ivzTest?.queryClient.getQueryData(["app-version"])).toBe("1.0.3");
      } else {
        expect(window.__ivzTest).toBeUndefined();
      }
    },
  );

  test("stops the main script with a validation error before anything renders", async () => {
    buildFor("staging");
    const error = await import("../src/main").then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).name).toBe("EnvironmentValidationError");
    expect((error as Error).message).toContain('"staging"');
    expect(document.getElementById("root")!.childNodes).toHaveLength(0);
  });
});
