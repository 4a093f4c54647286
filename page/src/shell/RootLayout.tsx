import { Outlet } from "@tanstack/react-router";
import { UpdateBanner } from "../update/UpdateBanner";
import { AppHeader } from "./AppHeader";

/** Banner and header stay in place; only the main area scrolls. */
export function RootLayout() {
  return (
    <div className="flex h-svh flex-col">
      <UpdateBanner />
      <AppHeader />
      <main className="min-h-0 flex-1 overflow-auto">
        <Outlet />
      </main>
    </div>
  );
}
