// Keeps a file dropped beside the zone from being opened by the web view.
export function installWindowDropGuard(): () => void {
  const suppress = (e: Event) => e.preventDefault();
  window.addEventListener("dragover", suppress);
  window.addEventListener("drop", suppress);
  return () => {
    window.removeEventListener("dragover", suppress);
    window.removeEventListener("drop", suppress);
  };
}
