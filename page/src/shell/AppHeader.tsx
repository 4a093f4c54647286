import { useQuery } from "@tanstack/react-query";
import { Badge } from "../components/ui/badge";
import { CURRENT_ENVIRONMENT } from "../env/environment";
import { appVersionQuery } from "../query/app-version-query";

export function AppHeader() {
  const { data: version } = useQuery(appVersionQuery);
  return (
    <header className="flex h-12 shrink-0 items-center justify-between border-b px-4">
      <div className="flex items-center gap-2">
        <span className="font-heading font-semibold">ERP Varnholt</span>
        {CURRENT_ENVIRONMENT.name !== "production" && (
          <Badge variant="destructive">{CURRENT_ENVIRONMENT.label}</Badge>
        )}
      </div>
      {version !== undefined && (
        <span className="text-xs text-muted-foreground tabular-nums">{`v${version}`}</span>
      )}
    </header>
  );
}
