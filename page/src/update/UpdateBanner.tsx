/** The strip that offers a found release; no release is offered yet. */
export function UpdateBanner() {
  return null;
}
