import {
  BUILD_ENVIRONMENT,
  BUILD_TARGET_PLATFORM,
  PREPROD_API_BASE,
  PRODUCTION_API_BASE,
} from "./build-settings";

export type EnvironmentName = "production" | "preprod";

export interface Environment {
  name: EnvironmentName;
  /** Shown in the header badge. */
  label: string;
  /** HTTPS origin of the environment's ERP API server, without a trailing slash. */
  apiUrl: string;
}

export const ENVIRONMENTS: readonly Environment[] = [
  { name: "production", label: "Production", apiUrl: PRODUCTION_API_BASE },
  { name: "preprod", label: "Préprod", apiUrl: PREPROD_API_BASE },
];

export class EnvironmentValidationError extends Error {
  override name = "EnvironmentValidationError";
}

/** The row of ENVIRONMENTS named by the build; any other name is a broken build. */
export function resolveEnvironment(name: string, environments = ENVIRONMENTS): Environment {
  const found = environments.find((environment) => environment.name === name);
  if (!found) {
    const known = environments.map((environment) => `"${environment.name}"`).join(", ");
    throw new EnvironmentValidationError(
      `Invalid environment ${JSON.stringify(name)}: expected one of ${known}`,
    );
  }
  return { ...found };
}

const UPDATE_PLATFORMS = ["windows", "darwin", "linux"];

/** The update service exists only on the desktop platforms. */
export function updatesEnabledFor(targetPlatform: string): boolean {
  return UPDATE_PLATFORMS.includes(targetPlatform);
}

export const CURRENT_ENVIRONMENT: Environment = resolveEnvironment(BUILD_ENVIRONMENT);

export const UPDATES_ENABLED: boolean = updatesEnabledFor(BUILD_TARGET_PLATFORM);
