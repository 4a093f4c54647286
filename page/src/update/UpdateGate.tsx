import { useQuery } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { CenteredCard } from "../components/centered-card";
import { UPDATES_ENABLED } from "../env/environment";
import { startupUpdateQuery } from "./update-queries";
import { UpdateInstallScreen } from "./UpdateInstallScreen";

/**
 * Stands in front of the shell: checks for a newer release first and installs
 * it at once. A failed check lets the shell through without a word.
 */
export function UpdateGate({ children }: { children: ReactNode }) {
  const startup = useQuery(startupUpdateQuery);
  // Once the user goes on without updating, the gate never offers this again.
  const [skipped, setSkipped] = useState(false);

  if (!UPDATES_ENABLED) return <>{children}</>;
  if (startup.status === "pending") return <CenteredCard title="Recherche de mises à jour…" />;
  if (startup.data && !skipped) {
    return <UpdateInstallScreen update={startup.data} onSkip={() => setSkipped(true)} />;
  }
  return <>{children}</>;
}
