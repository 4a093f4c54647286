import { useEffect, useRef } from "react";
import { CenteredCard } from "../components/centered-card";
import { Button } from "../components/ui/button";
import { ProgressBar } from "../components/ui/progress-bar";
import type { Update } from "./check-for-update";
import { useInstallUpdate } from "./use-install-update";

interface UpdateInstallScreenProps {
  update: Update;
  onSkip: () => void;
}

/** Installs a found release at once; on failure, offers to go on without it or to try again. */
export function UpdateInstallScreen({ update, onSkip }: UpdateInstallScreenProps) {
  const { progress, status, start } = useInstallUpdate();

  // One run per update shown; the ref also keeps a re-run effect from starting a second one.
  const startedFor = useRef<Update | null>(null);
  useEffect(() => {
    if (startedFor.current === update) return;
    startedFor.current = update;
    start(update);
  }, [update, start]);

  if (status === "error") {
    return (
      <CenteredCard
        title="La mise à jour a échoué"
        description={`Impossible d'installer la version ${update.version}.`}
      >
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onSkip}>
            Continuer sans mettre à jour
          </Button>
          <Button variant="default" onClick={() => start(update)}>
            Réessayer
          </Button>
        </div>
      </CenteredCard>
    );
  }

  return (
    <CenteredCard
      title={`Mise à jour vers la version ${update.version}`}
      description="L'application va redémarrer automatiquement."
    >
      <ProgressBar value={progress} />
    </CenteredCard>
  );
}
