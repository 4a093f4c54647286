import type { ReactNode } from "react";

/** Stands in front of the shell; for now the shell is always let through. */
export function UpdateGate({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
