import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./App";
import { ScanProvider } from "./ScanProvider";
import { ShellGuard } from "./ShellGuard";
import { TestHook } from "./TestHook";
import { ThemeProvider } from "./ThemeProvider";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ThemeProvider>
      <ShellGuard>
        <ScanProvider>
          <TestHook />
          <App />
        </ScanProvider>
      </ShellGuard>
    </ThemeProvider>
  </StrictMode>,
);
