import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { ProgressBar } from "../src/components/ui/progress-bar";

afterEach(cleanup);

function parts(value: number | null) {
  const { container } = render(<ProgressBar value={value} />);
  const bar = container.querySelector<HTMLElement>('[data-slot="progress"]')!;
  const track = bar.querySelector<HTMLElement>('[data-slot="progress-track"]')!;
  const indicator = track.querySelector<HTMLElement>('[data-slot="progress-indicator"]')!;
  return { bar, track, indicator };
}

const STATUSES = ["data-complete", "data-progressing", "data-indeterminate"];

describe("ProgressBar", () => {
  test.each([
    { value: 0, now: "0", width: "0%", status: "data-progressing", text: "0%" },
    { value: 25, now: "25", width: "25%", status: "data-progressing", text: "25%" },
    { value: 99.5, now: "99.5", width: "99.5%", status: "data-progressing" },
    { value: 100, now: "100", width: "100%", status: "data-complete", text: "100%" },
    { value: 150, now: "100", width: "100%", status: "data-complete", text: "100%" },
    { value: -20, now: "0", width: "0%", status: "data-progressing", text: "0%" },
  ])(
    "value $value: current $now, indicator $width, $status",
    ({ value, now, width, status, text }) => {
      const { bar, track, indicator } = parts(value);
      expect(bar.getAttribute("role")).toBe("progressbar");
      expect(bar.getAttribute("aria-valuemin")).toBe("0");
      expect(bar.getAttribute("aria-valuemax")).toBe("100");
      expect(bar.getAttribute("aria-valuenow")).toBe(now);
      const expectedText =
        text ?? new Intl.NumberFormat(undefined, { style: "percent" }).format(Number(now) / 100);
      expect(bar.getAttribute("aria-valuetext")).toBe(expectedText);
      expect(indicator.style.width).toBe(width);
      for (const element of [bar, track, indicator]) {
        expect(STATUSES.filter((name) => element.hasAttribute(name))).toEqual([status]);
      }
    },
  );

  test.each([null, Number.NaN, Number.POSITIVE_INFINITY])(
    "value %s: indeterminate with an empty track",
    (value) => {
      const { bar, track, indicator } = parts(value);
      expect(bar.getAttribute("role")).toBe("progressbar");
      expect(bar.hasAttribute("aria-valuenow")).toBe(false);
      expect(bar.getAttribute("aria-valuetext")).toBe("indeterminate progress");
      expect(indicator.style.width).toBe("");
      for (const element of [bar, track, indicator]) {
        expect(STATUSES.filter((name) => element.hasAttribute(name))).toEqual([
          "data-indeterminate",
        ]);
      }
    },
  );

  test("follows a changing value", () => {
    const { container, rerender } = render(<ProgressBar value={null} />);
    const bar = () => container.querySelector('[data-slot="progress"]')!;
    rerender(<ProgressBar value={40} />);
    expect(bar().getAttribute("aria-valuenow")).toBe("40");
    expect(bar().hasAttribute("data-progressing")).toBe(true);
    rerender(<ProgressBar value={100} />);
    expect(bar().hasAttribute("data-complete")).toBe(true);
  });
});
