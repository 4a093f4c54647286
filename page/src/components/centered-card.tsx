import type { ReactNode } from "react";

interface CenteredCardProps {
  title: string;
  description?: string;
  children?: ReactNode;
}

/** A single card in the middle of the whole window, for screens that stand in for the shell. */
export function CenteredCard({ title, description, children }: CenteredCardProps) {
  return (
    <div className="flex h-svh items-center justify-center bg-muted/40 p-6">
      <div className="flex w-full max-w-sm flex-col gap-4 rounded-xl border bg-background p-6 shadow-sm">
        <div className="flex flex-col gap-1">
          <h1 className="font-heading text-lg font-semibold">{title}</h1>
          {description !== undefined && (
            <p className="text-sm text-muted-foreground">{description}</p>
          )}
        </div>
        {children}
      </div>
    </div>
  );
}
