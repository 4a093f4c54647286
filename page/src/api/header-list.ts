/**
 * The headers as a standard header list yields them: one pair per name, the
 * name in lower case, values of a repeated name combined, sorted by name.
 * Browsers iterate so already; other environments keep insertion order and
 * case, so the list is built here rather than taken from the iterator.
 */
export function sortedHeaderList(headers: Headers): [string, string][] {
  const names = new Set<string>();
  headers.forEach((_value, name) => names.add(name.toLowerCase()));
  return [...names].sort().map((name) => [name, headers.get(name) ?? ""]);
}
