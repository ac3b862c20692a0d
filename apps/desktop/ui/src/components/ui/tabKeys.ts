/**
 * The tab a key moves to in a tab list of `count` tabs with `index` selected: the arrow keys
 * wrap around, Home and End go to the ends; -1 for any other key.
 */
export function tabKeyTarget(key: string, index: number, count: number): number {
  const last = count - 1;
  if (key === "ArrowRight") return index === last ? 0 : index + 1;
  if (key === "ArrowLeft") return index === 0 ? last : index - 1;
  if (key === "Home") return 0;
  if (key === "End") return last;
  return -1;
}
