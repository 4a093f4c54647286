import { describe, expect, test } from "vitest";
import { cspViolations, hostCalls, releaseHeld, type FakeHostScript } from "./support/fake-host";
import { usePageSuite } from "./support/page-suite";

const VERSION = "plugin:app|version";
const answersVersion: FakeHostScript = { [VERSION]: { value: "1.0.3" } };

const suite = usePageSuite({ viewport: { width: 1280, height: 800 } });
const open = (script: FakeHostScript, fragment = "") => suite.open(script, fragment);

const header = () => suite.page.locator("header");
const versionSlot = () => header().locator(":scope > :nth-child(2)");

describe("header", () => {
  test("shows the product label and the pre-production badge, then the version once the host answers", async () => {
    await open({ [VERSION]: { hold: true } });
    await expect.poll(() => header().locator("span").first().textContent()).toBe("ERP Varnholt");
    const badge = header().locator('[data-slot="badge"]');
    expect(await badge.textContent()).toBe("Préprod");
    expect(await header().evaluate((h) => getComputedStyle(h).height)).toBe("48px");

    // Nothing on the right while the host has not answered.
    await expect
      .poll(async () => (await hostCalls(suite.page)).map((c) => c.command))
      .toContain(VERSION);
    expect(await versionSlot().count()).toBe(0);
    const labelBefore = await header().locator("span").first().boundingBox();
    const badgeBefore = await badge.boundingBox();

    await releaseHeld(suite.page, VERSION, { value: "1.0.3" });
    await expect.poll(() => versionSlot().textContent()).toBe("v1.0.3");
    expect(await versionSlot().evaluate((e) => getComputedStyle(e).fontVariantNumeric)).toBe(
      "tabular-nums",
    );
    expect(await header().locator("span").first().boundingBox()).toEqual(labelBefore);
    expect(await badge.boundingBox()).toEqual(badgeBefore);
    expect((await hostCalls(suite.page)).filter((c) => c.command === VERSION)).toEqual([
      { command: VERSION, args: {} },
    ]);
  });

  test("keeps the version slot empty after the host fails every attempt", async () => {
    await suite.page.clock.install();
    await open({ [VERSION]: { error: "boom" } });
    await expect.poll(() => header().locator('[data-slot="badge"]').textContent()).toBe("Préprod");
    // One attempt and three retries, 1 s, 2 s and 4 s apart.
    for (const wait of [1000, 2000, 4000]) await suite.page.clock.runFor(wait);
    await expect
      .poll(async () => (await hostCalls(suite.page)).filter((c) => c.command === VERSION).length)
      .toBe(4);
    await suite.page.clock.runFor(60_000);
    expect((await hostCalls(suite.page)).filter((c) => c.command === VERSION)).toHaveLength(4);
    expect(await versionSlot().count()).toBe(0);
    expect(await suite.page.locator("body").textContent()).not.toContain("boom");
  });
});

describe("routes", () => {
  test.each([
    ["no fragment", ""],
    ["#/", "#/"],
  ])("opens the home page with %s", async (_name, fragment) => {
    await open(answersVersion, fragment);
    await expect.poll(() => suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
    expect(await suite.page.locator("main p").first().textContent()).toBe(
      "Bienvenue dans l'ERP Varnholt.",
    );
  });

  test("shows Not Found under the header for any other path", async () => {
    await open(answersVersion, "#/x");
    await expect.poll(() => suite.page.locator("main").innerHTML()).toBe("<p>Not Found</p>");
    expect(await header().locator('[data-slot="badge"]').textContent()).toBe("Préprod");
    await expect.poll(() => versionSlot().textContent()).toBe("v1.0.3");
  });

  test("loads the home page from its own script only when it is shown", async () => {
    const scripts: string[] = [];
    suite.page.on("request", (request) => {
      if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
    });
    await open(answersVersion, "#/x");
    await expect.poll(() => suite.page.locator("main").textContent()).toBe("Not Found");
    expect(scripts).toHaveLength(1);
    await suite.page.evaluate(() => (location.hash = "#/"));
    await expect.poll(() => suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
    expect(scripts).toHaveLength(2);
    expect(scripts[1]).toMatch(/^\/assets\/HomePage-[\w-]+\.js$/);
  });

  test("reloads once when the home script fails to load, then shows the error panel", async () => {
    let documents = 0;
    suite.page.on("request", (request) => {
      if (request.resourceType() === "document") documents++;
    });
    await suite.page.route(/\/assets\/HomePage-[\w-]+\.js$/, (route) => route.abort());
    await open(answersVersion);
    await expect.poll(() => suite.page.getByText("Something went wrong!").count()).toBe(1);
    expect(documents).toBe(2);
    // The panel replaces the whole router view, header included.
    expect(await suite.page.locator("header").count()).toBe(0);
    const toggle = suite.page.getByRole("button", { name: "Show Error" });
    await toggle.click();
    await expect
      .poll(() => suite.page.locator("pre").textContent())
      .toContain("Failed to fetch dynamically imported module");
    expect(await suite.page.getByRole("button", { name: "Hide Error" }).count()).toBe(1);
    suite.forgetProblems(); // the aborted script is the point of this test
  });
});

describe("home page", () => {
  test.each([1024, 1920])("shows the three cards in one row at %i px", async (width) => {
    await suite.page.setViewportSize({ width, height: 800 });
    await open(answersVersion);
    const cards = suite.page.locator("main h2");
    await expect.poll(() => cards.allTextContents()).toEqual(["Employés", "Commandes", "Stock"]);
    const boxes = await suite.page
      .locator("main h2")
      .evaluateAll((headings) =>
        headings.map((h) => h.parentElement!.getBoundingClientRect().toJSON()),
      );
    for (const box of boxes) {
      expect(box.y).toBe(boxes[0].y);
      expect(box.width).toBeCloseTo(boxes[0].width, 1);
    }
    expect(boxes[0].x).toBeLessThan(boxes[1].x);
    expect(boxes[1].x).toBeLessThan(boxes[2].x);
    // 2rem padding on both sides, 1rem gaps.
    expect(boxes[2].x + boxes[2].width - boxes[0].x).toBeCloseTo(width - 64, 0);
  });

  test("does nothing when a card is clicked", async () => {
    await open(answersVersion);
    const card = suite.page.locator("main h2", { hasText: "Commandes" });
    await expect.poll(() => card.count()).toBe(1);
    const before = await suite.page.content();
    await card.click();
    expect(suite.page.url()).toBe(`${suite.server.origin}/`);
    expect(await suite.page.content()).toBe(before);
    expect(await suite.page.locator("main a, main button").count()).toBe(0);
  });

  test("scrolls only the main area when the content is taller than the window", async () => {
    await suite.page.setViewportSize({ width: 1024, height: 220 });
    await open(answersVersion);
    await expect.poll(() => suite.page.locator("main h2").count()).toBe(3);
    const main = suite.page.locator("main");
    expect(await main.evaluate((m) => m.scrollHeight > m.clientHeight)).toBe(true);
    const headerBefore = await header().boundingBox();

    await main.hover();
    await suite.page.mouse.wheel(0, 400);
    await expect.poll(() => main.evaluate((m) => m.scrollTop)).toBeGreaterThan(0);

    const windowScroll = await suite.page.evaluate(() => ({
      top: document.scrollingElement!.scrollTop,
      overflow: document.scrollingElement!.scrollHeight - window.innerHeight,
    }));
    expect(windowScroll).toEqual({ top: 0, overflow: 0 });
    expect(await header().boundingBox()).toEqual(headerBefore);
  });

  test("saves a screenshot of the home page", async () => {
    await open(answersVersion);
    await expect.poll(() => versionSlot().textContent()).toBe("v1.0.3");
    await suite.screenshot("page-home.png");
  });
});

describe("theme", () => {
  // Computed sizes in px at the 16px root size; colours as the browser serialises the tokens.
  const expectations: [string, string, Record<string, string>][] = [
    [
      "header",
      "header",
      {
        height: "48px",
        paddingLeft: "16px",
        paddingRight: "16px",
        borderBottomWidth: "1px",
        borderBottomColor: "oklch(0.922 0 0)",
        alignItems: "center",
        justifyContent: "space-between",
      },
    ],
    [
      "header label",
      "header > div > span:first-child",
      { fontWeight: "600", fontFamily: '"Geist Variable", sans-serif' },
    ],
    ["header left group", "header > div", { columnGap: "8px" }],
    [
      "badge",
      '[data-slot="badge"]',
      {
        height: "20px",
        borderTopLeftRadius: "26px",
        fontSize: "12px",
        fontWeight: "500",
        color: "oklch(0.577 0.245 27.325)",
        paddingLeft: "8px",
        paddingTop: "2px",
        whiteSpace: "nowrap",
      },
    ],
    [
      "version",
      "header > span",
      {
        fontSize: "12px",
        lineHeight: "16px",
        color: "oklch(0.556 0 0)",
        fontVariantNumeric: "tabular-nums",
      },
    ],
    ["main", "main", { overflowY: "auto" }],
    [
      "home column",
      "main > div",
      { paddingTop: "32px", paddingLeft: "32px", rowGap: "24px", flexDirection: "column" },
    ],
    ["greeting", "main > div > div:first-child", { rowGap: "4px", flexDirection: "column" }],
    ["heading", "main h1", { fontSize: "30px", lineHeight: "36px", fontWeight: "600" }],
    ["welcome", "main h1 + p", { fontSize: "16px", color: "oklch(0.556 0 0)" }],
    ["grid", "main > div > div:last-child", { display: "grid", columnGap: "16px", rowGap: "16px" }],
    [
      "card",
      "main h2 >> xpath=..",
      {
        borderTopLeftRadius: "14px",
        borderTopWidth: "1px",
        borderTopColor: "oklch(0.922 0 0)",
        paddingTop: "20px",
        paddingLeft: "20px",
        backgroundColor: "oklch(1 0 0)",
      },
    ],
    ["card title", "main h2", { fontSize: "16px", fontWeight: "600" }],
    [
      "card text",
      "main h2 + p",
      { fontSize: "14px", lineHeight: "20px", color: "oklch(0.556 0 0)" },
    ],
    ["body", "body", { backgroundColor: "oklch(1 0 0)", color: "oklch(0.145 0 0)", margin: "0px" }],
  ];

  test("lays the shell and home page out in the theme's sizes and colours", async () => {
    await open(answersVersion);
    await expect.poll(() => versionSlot().textContent()).toBe("v1.0.3");
    await expect.poll(() => suite.page.locator("main h2").count()).toBe(3);
    for (const [name, selector, styles] of expectations) {
      const element = suite.page.locator(selector).first();
      const actual = await element.evaluate(
        (e, keys) =>
          Object.fromEntries(
            keys.map((k) => [
              k,
              getComputedStyle(e).getPropertyValue(
                k.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()),
              ),
            ]),
          ),
        Object.keys(styles),
      );
      expect(actual, name).toEqual(styles);
    }
    expect(await suite.page.locator(".dark").count()).toBe(0);
  });
});

describe("content security policy", () => {
  test("the page boots and shows the home page without a violation", async () => {
    const response = await open(answersVersion);
    expect(response.headers()["content-security-policy"]).toContain("script-src 'self'");
    await expect.poll(() => versionSlot().textContent()).toBe("v1.0.3");
    await expect.poll(() => suite.page.locator("main h2").count()).toBe(3);
    await suite.page.evaluate(() => document.fonts.ready);
    expect(await cspViolations(suite.page)).toEqual([]);
    expect(suite.consoleProblems).toEqual([]);
  });

  test("a violation would be seen", async () => {
    await open(answersVersion);
    await suite.page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.head.append(script);
    });
    await expect
      .poll(() => cspViolations(suite.page))
      .toEqual([expect.stringContaining("script-src")]);
    expect(await suite.page.evaluate(() => (window as any).inlineRan)).toBeUndefined();
    suite.forgetProblems();
  });
});

describe("font", () => {
  test("French text is drawn from the Latin file alone", async () => {
    const fonts: string[] = [];
    suite.page.on("request", (request) => {
      if (request.resourceType() === "font") fonts.push(new URL(request.url()).pathname);
    });
    await open(answersVersion);
    await expect.poll(() => suite.page.locator("main h2").count()).toBe(3);
    await suite.page.evaluate(async () => {
      const line = document.createElement("p");
      line.textContent = "Élève à côté, fenêtre ouverte… déjà noté.";
      document.querySelector("main")!.append(line);
      await document.fonts.ready;
    });
    await suite.page.evaluate(() => document.fonts.ready);
    expect(fonts).toHaveLength(1);
    expect(fonts[0]).toMatch(/^\/assets\/geist-latin-wght-normal-[\w-]+\.woff2$/);
    expect(
      await suite.page.evaluate(() => document.fonts.check('16px "Geist Variable"', "é è à ô …")),
    ).toBe(true);
  });
});
