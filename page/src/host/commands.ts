import { invoke } from "./invoke";

/** The application version of the host's configuration, e.g. "1.0.3". */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
