// Values fixed when the page is built (see vite.config.ts). Read them only
// through this module so that everything else stays testable.
declare const __IVZ_ENVIRONMENT__: string;
declare const __IVZ_TARGET_PLATFORM__: string;
declare const __IVZ_PREPROD_API_BASE__: string;
declare const __IVZ_PRODUCTION_API_BASE__: string;
declare const __IVZ_TEST_HOOKS__: string;

export const BUILD_ENVIRONMENT: string = __IVZ_ENVIRONMENT__;
export const BUILD_TARGET_PLATFORM: string = __IVZ_TARGET_PLATFORM__;
export const PREPROD_API_BASE: string = __IVZ_PREPROD_API_BASE__;
export const PRODUCTION_API_BASE: string = __IVZ_PRODUCTION_API_BASE__;
export const TEST_HOOKS_ENABLED: boolean = __IVZ_TEST_HOOKS__ === "on";
