import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
// Settles the current language before the first screen is drawn.
import "./i18n";
import "./styles/index.css";

createRoot(document.getElementById("root")!).render(<AppRoot />);
