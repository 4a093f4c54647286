import { Progress } from "@base-ui/react/progress";
import { cn } from "../../lib/cn";

interface ProgressBarProps {
  /** Percentage 0..100 (clamped); null shows an indeterminate, empty track. */
  value: number | null;
  className?: string;
}

export function ProgressBar({ value, className }: ProgressBarProps) {
  return (
    <Progress.Root
      data-slot="progress"
      value={value}
      className={cn("flex flex-wrap gap-3", className)}
    >
      <Progress.Track
        data-slot="progress-track"
        className="relative flex h-1 w-full items-center overflow-x-hidden rounded-full bg-muted"
      >
        <Progress.Indicator
          data-slot="progress-indicator"
          className="h-full bg-primary transition-all"
        />
      </Progress.Track>
    </Progress.Root>
  );
}
