import { describe, expect, test } from "vitest";
import { badgeVariants } from "../src/components/ui/badge";
import { buttonVariants } from "../src/components/ui/button";
import { cn } from "../src/lib/cn";

const classes = (value: string) => new Set(cn(value).split(" "));

describe("variants", () => {
  // The smaller sizes replace the common text size and radius instead of adding to them.
  test.each([
    ["default", ["text-sm", "rounded-lg", "h-8"], []],
    [
      "sm",
      ["text-[0.8rem]", "rounded-[min(var(--radius-md),12px)]", "h-7"],
      ["text-sm", "rounded-lg"],
    ],
    ["xs", ["text-xs", "rounded-[min(var(--radius-md),10px)]", "h-6"], ["text-sm", "rounded-lg"]],
    ["icon-sm", ["size-7", "rounded-[min(var(--radius-md),12px)]"], ["rounded-lg"]],
  ] as const)("button size %s", (size, present, absent) => {
    const result = classes(cn(buttonVariants({ size })));
    for (const name of present) expect(result).toContain(name);
    for (const name of absent) expect(result).not.toContain(name);
  });

  test("a caller's class wins over the variant's", () => {
    const result = classes(cn(buttonVariants({ variant: "default" }), "bg-secondary"));
    expect(result).toContain("bg-secondary");
    expect(result).not.toContain("bg-primary");
  });

  test("the destructive badge uses the destructive colour at 10 %", () => {
    const result = classes(badgeVariants({ variant: "destructive" }));
    expect(result).toContain("bg-destructive/10");
    expect(result).toContain("text-destructive");
  });
});
