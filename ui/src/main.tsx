import { createRoot } from "react-dom/client";
import { MainView } from "./MainView";
import { ErrorBoundary } from "./components/ErrorBoundary";
import "./styles.css";

createRoot(document.getElementById("root")!).render(
  <ErrorBoundary>
    <MainView />
  </ErrorBoundary>,
);
