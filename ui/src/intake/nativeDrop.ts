import type { DragDropEvent } from "../shell/webview";

// Subscribes to the shell's file-drag notifications; positions are ignored, a drop anywhere on the
// window counts. Returns the unsubscribe, which also works before the subscription has settled.
export function subscribeNativeDrop(
  setDragActive: (active: boolean) => void,
  onDropPaths: (paths: string[]) => void,
): () => void {
  let ended = false;
  let unlisten: (() => void) | null = null;
  const handle = (event: DragDropEvent) => {
    if (event.type === "enter" || event.type === "over") {
      setDragActive(true);
    } else if (event.type === "leave") {
      setDragActive(false);
    } else {
      setDragActive(false);
      onDropPaths(event.paths);
    }
  };
  import("../shell/webview")
    .then((webview) => webview.onDragDrop(handle))
    .then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      // Without the subscription, drops onto the window simply add nothing.
      () => undefined,
    );
  return () => {
    ended = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}
