import { useQuery } from "@tanstack/react-query";
import { Button } from "../components/ui/button";
import { periodicUpdateQuery } from "./update-queries";
import { useInstallUpdate } from "./use-install-update";

/** The strip above the header that offers a release found while the shell is shown. */
export function UpdateBanner() {
  const { data: update } = useQuery(periodicUpdateQuery);
  const { progress, status, start } = useInstallUpdate();
  if (!update) return null;

  const pending = status === "pending";
  const message =
    status === "error"
      ? `La mise à jour vers la version ${update.version} a échoué.`
      : `La version ${update.version} est disponible.`;
  return (
    <div className="flex shrink-0 items-center justify-between gap-4 border-b bg-primary px-4 py-2 text-sm text-primary-foreground">
      <span>{message}</span>
      <Button size="sm" variant="secondary" disabled={pending} onClick={() => start(update)}>
        {pending ? `Mise à jour… ${progress ?? 0} %` : "Redémarrer et mettre à jour"}
      </Button>
    </div>
  );
}
