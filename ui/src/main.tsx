import { createRoot } from "react-dom/client";
import { inShell } from "./shell/core";
import "./styles.css";

// Placeholder until the main view lands; it loads each binding module once so the build keeps them.
async function loadBindings() {
  if (!inShell()) return;
  await Promise.all([import("./shell/dialog"), import("./shell/fs"), import("./shell/path"), import("./shell/webview")]);
}
void loadBindings();

createRoot(document.getElementById("root")!).render(<div className="app">Orvandel</div>);
