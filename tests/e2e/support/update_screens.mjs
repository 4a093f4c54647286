// What the page shows on the update road, as the suites look for it: the
// page's own French texts and the shell with its home page.
import assert from "node:assert/strict";

export const GATE_TITLE = "Recherche de mises à jour…";
export const INSTALL_TITLE = "Mise à jour vers la version 1.0.4";
export const INSTALL_DESCRIPTION = "L'application va redémarrer automatiquement.";
export const FAILED_TITLE = "La mise à jour a échoué";
export const FAILED_DESCRIPTION = "Impossible d'installer la version 1.0.4.";
export const SKIP_LABEL = "Continuer sans mettre à jour";
export const RETRY_LABEL = "Réessayer";
// Loaded machine: the client, its web process and the driver share two cores.
export const SLOW = { timeoutMs: 120000 };

export function hasHeading(app, title) {
  return async () => (await app.headings()).includes(title);
}

// The shell with the home page showing `version`, or null while it is not
// (fully) there.
export async function shownShell(app, version) {
  return app.execute(`
    const header = document.querySelector("header");
    const home = [...document.querySelectorAll("h1")].some((h) => h.textContent === "Bonjour 👋");
    if (!header || !home || !header.innerText.includes(${JSON.stringify(`v${version}`)})) return null;
    return {
      header: header.innerText,
      beforeHeader: header.previousElementSibling?.outerHTML ?? null,
      body: document.body.innerText,
    };`);
}

export function assertNoBanner(shell) {
  assert.equal(shell.beforeHeader, null, "nothing stands above the header");
  assert.doesNotMatch(shell.body, /est disponible|a échoué|Redémarrer et mettre à jour/);
}

// The failure card with both of its buttons: its text, or false.
export async function failureCard(app) {
  const body = await app.bodyText();
  const headings = await app.headings();
  return headings.includes(FAILED_TITLE) && body.includes(SKIP_LABEL) && body.includes(RETRY_LABEL) && body;
}
