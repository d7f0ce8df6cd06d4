import { createRoot } from "react-dom/client";
import { MainView } from "./MainView";
import "./styles.css";

createRoot(document.getElementById("root")!).render(<MainView />);
