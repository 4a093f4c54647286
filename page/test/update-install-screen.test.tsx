import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, expect, test, vi } from "vitest";
import { createPageQueryCache } from "../src/query/page-query-cache";
import { Update } from "../src/update/check-for-update";
import { UpdateInstallScreen } from "../src/update/UpdateInstallScreen";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";
import { RELEASE, fakeUpdater } from "./fake-updater";

afterEach(() => {
  cleanup();
  removeFakeTransport();
});

test("starts one run when shown, and another when given another update", async () => {
  const host = fakeUpdater(installFakeTransport());
  const cache = createPageQueryCache();
  const screen = (update: Update) => (
    <StrictMode>
      <QueryClientProvider client={cache}>
        <UpdateInstallScreen update={update} onSkip={vi.fn()} />
      </QueryClientProvider>
    </StrictMode>
  );
  const first = new Update(RELEASE);
  const view = render(screen(first));
  await act(() => Promise.resolve());
  // Effects run twice under StrictMode; the release is still asked for once.
  expect(host.installs.map((i) => i.args.rid)).toEqual([7]);

  view.rerender(screen(first));
  await act(() => Promise.resolve());
  expect(host.installs).toHaveLength(1);

  view.rerender(screen(new Update({ ...RELEASE, rid: 9, version: "1.2.0" })));
  await act(() => Promise.resolve());
  expect(host.installs.map((i) => i.args.rid)).toEqual([7, 9]);
  expect(view.container.querySelector("h1")!.textContent).toBe("Mise à jour vers la version 1.2.0");
  cache.clear();
});
