// The two Node built-ins the tests use to run the engine's collector; the
// tests type-check with the page's (browser) types, not Node's.
declare module "node:v8" {
  export function setFlagsFromString(flags: string): void;
}
declare module "node:vm" {
  export function runInNewContext(code: string): unknown;
}
