import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type {
  Browser,
  BrowserContext,
  BrowserContextOptions,
  ConsoleMessage,
  Page,
  Response,
} from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";
import { launchChromium } from "./browser";
import { useFakeHost, type FakeHostScript } from "./fake-host";
import { startPageServer, type PageServer } from "./page-server";

/** What a hook made, read while the tests run; misuse outside them is a broken suite. */
function made<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new Error(`${what} exists only while the file's tests run`);
  return value;
}

/** One Chromium for the test file that calls this: launched before its tests, closed after. */
export function useBrowser(): { readonly browser: Browser } {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return {
    get browser() {
      return made(browser, "the browser");
    },
  };
}

export interface PageSuite {
  readonly browser: Browser;
  readonly server: PageServer;
  /** The running test's own context and page; closed after it. */
  readonly context: BrowserContext;
  readonly page: Page;
  /** The running test's uncaught page errors. */
  readonly pageErrors: string[];
  /** The running test's console errors, Content Security Policy reports and uncaught errors. */
  readonly consoleProblems: string[];
  /** Forgets what the running test has collected so far (a fault it causes on purpose). */
  forgetProblems(): void;
  /**
   * Puts the fake host answering `script` in the page, runs `beforeLoad`
   * (for init scripts that build on the fake host), then loads the packed
   * page at `fragment` and expects it served.
   */
  open(
    script: FakeHostScript,
    fragment?: string,
    beforeLoad?: (page: Page) => Promise<unknown>,
  ): Promise<Response>;
  /** A screenshot once the fonts are in, into IVZ_SCREENSHOT_DIR (test-results by default). */
  screenshot(name: string): Promise<void>;
}

/**
 * The set-up every browser suite of the page shares: one Chromium and one
 * page server for the file, a fresh context and page for each test (with
 * `contextOptions`), and the page's problems collected per test.
 */
export function usePageSuite(contextOptions: BrowserContextOptions = {}): PageSuite {
  const slot = useBrowser();
  let server: PageServer | undefined;
  let context: BrowserContext | undefined;
  let page: Page | undefined;
  let pageErrors: string[] = [];
  let consoleProblems: string[] = [];

  beforeAll(async () => {
    server = await startPageServer();
  });
  afterAll(async () => {
    await server?.close();
  });
  beforeEach(async () => {
    context = await slot.browser.newContext(contextOptions);
    page = await context.newPage();
    pageErrors = [];
    consoleProblems = [];
    page.on("console", (message: ConsoleMessage) => {
      if (message.type() === "error" || /Content[- ]Security[- ]Policy/i.test(message.text())) {
        consoleProblems.push(message.text());
      }
    });
    page.on("pageerror", (error) => {
      pageErrors.push(error.message);
      consoleProblems.push(error.message);
    });
  });
  afterEach(async () => {
    await context?.close();
    context = undefined;
    page = undefined;
  });

  const suite: PageSuite = {
    get browser() {
      return slot.browser;
    },
    get server() {
      return made(server, "the page server");
    },
    get context() {
      return made(context, "the test's context");
    },
    get page() {
      return made(page, "the test's page");
    },
    get pageErrors() {
      return pageErrors;
    },
    get consoleProblems() {
      return consoleProblems;
    },
    forgetProblems() {
      pageErrors = [];
      consoleProblems = [];
    },
    async open(script, fragment = "", beforeLoad) {
      await useFakeHost(suite.page, script);
      if (beforeLoad) await beforeLoad(suite.page);
      const response = await suite.page.goto(`${suite.server.origin}/${fragment}`);
      expect(response?.status()).toBe(200);
      return response!;
    },
    async screenshot(name) {
      await suite.page.evaluate(() => document.fonts.ready);
      const directory = process.env.IVZ_SCREENSHOT_DIR ?? "test-results";
      mkdirSync(directory, { recursive: true });
      await suite.page.screenshot({ path: join(directory, name) });
    },
  };
  return suite;
}
