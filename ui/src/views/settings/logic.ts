// The build's version, put in by the page build from package.json (see
// vite.config.ts); "dev" where the page runs without that build step.
declare const __QV_VERSION__: string | undefined;

export const APP_VERSION: string = typeof __QV_VERSION__ === "string" && __QV_VERSION__ !== "" ? __QV_VERSION__ : "dev";

export function versionLine(version: string = APP_VERSION): string {
  return `Quorvanta ${version}`;
}
