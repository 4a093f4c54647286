import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { waitFor } from "./wait-for";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

afterEach(() => {
  cleanup();
  removeFakeTransport();
  vi.doUnmock("../src/env/build-settings");
  vi.resetModules();
});

/** Renders the header of a page built for `environment`. */
async function renderHeader(environment: string) {
  vi.resetModules();
  vi.doMock("../src/env/build-settings", () => ({
    BUILD_ENVIRONMENT: environment,
    BUILD_TARGET_PLATFORM: "linux",
    PREPROD_API_BASE: "https://api.preprod.erp.varnholt.be",
    PRODUCTION_API_BASE: "https://api.erp.varnholt.be",
  }));
  const { AppHeader } = await import("../src/shell/AppHeader");
  const { createPageQueryCache } = await import("../src/query/page-query-cache");
  const cache = createPageQueryCache();
  const view = render(
    <QueryClientProvider client={cache}>
      <AppHeader />
    </QueryClientProvider>,
  );
  return view.container.querySelector("header")!;
}

describe("AppHeader", () => {
  test.each([
    ["preprod", ["Préprod"]],
    ["production", []],
  ])("built for %s shows the badges %j", async (environment, badges) => {
    installFakeTransport().invoke.mockResolvedValue("1.0.3");
    const header = await renderHeader(environment);
    expect(screen.getByText("ERP Varnholt")).toBeTruthy();
    const shown = [...header.querySelectorAll('[data-slot="badge"]')].map((b) => b.textContent);
    expect(shown).toEqual(badges);
  });

  test('shows "v" joined to the version once the host answers', async () => {
    let answer!: (version: string) => void;
    installFakeTransport().invoke.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const header = await renderHeader("preprod");
    expect(header.children).toHaveLength(1);
    answer("1.0.3");
    await waitFor(() => expect(header.children).toHaveLength(2));
    expect(header.children[1].textContent).toBe("v1.0.3");
  });
});
