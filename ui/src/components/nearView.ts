import { useEffect, useState, type RefObject } from "react";

// How far beyond the list's visible part a row still counts as near: one list height above and
// below, so a thumbnail is loading before its row scrolls into view.
const NEAR_MARGIN = "100% 0px";

// One observer per scrolling list; each row registers the function that learns whether it is near.
const observers = new WeakMap<Element, { observer: IntersectionObserver; rows: Map<Element, (near: boolean) => void> }>();

function watch(list: Element, row: Element, onChange: (near: boolean) => void): () => void {
  let entry = observers.get(list);
  if (!entry) {
    const rows = new Map<Element, (near: boolean) => void>();
    const observer = new IntersectionObserver(
      (changes) => changes.forEach((change) => rows.get(change.target)?.(change.isIntersecting)),
      { root: list, rootMargin: NEAR_MARGIN },
    );
    entry = { observer, rows };
    observers.set(list, entry);
  }
  const { observer, rows } = entry;
  rows.set(row, onChange);
  observer.observe(row);
  return () => {
    observer.unobserve(row);
    rows.delete(row);
  };
}

// Whether the row lies within a margin of its list's visible part. A row starts near, so the
// first drawing is whole; where the page has no intersection observer every row stays near.
export function useNearView(list: RefObject<Element>, row: RefObject<Element>): boolean {
  const [near, setNear] = useState(true);
  useEffect(() => {
    if (!list.current || !row.current || typeof IntersectionObserver === "undefined") return undefined;
    return watch(list.current, row.current, setNear);
  }, [list, row]);
  return near;
}
