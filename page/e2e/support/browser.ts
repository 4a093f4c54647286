import { chromium, type Browser } from "playwright-core";

// Debian's Chromium; Playwright gives every launch a fresh temporary profile.
// The network flags keep Chromium from calling out of this machine.
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.IVZ_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}
