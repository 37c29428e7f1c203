import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { ShellGuard } from "./ShellGuard";
import { App } from "./App";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ShellGuard>
      <App />
    </ShellGuard>
  </StrictMode>,
);
