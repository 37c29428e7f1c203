// The page's lint: the recommended JavaScript and TypeScript rules, the rules
// of hooks with their dependency lists, and views that import no other view
// (a view may use views/shared and the page's top-level modules).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
    },
  },
  {
    files: ["src/views/*/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              // "../other/..." from a view's folder; "../shared/..." and "../../x" are fine.
              regex: "^\\.\\./(?!shared/|\\.\\./)",
              message: "A view imports no other view: move what two views share to views/shared/.",
            },
            {
              regex: "(^|/)views/(?!shared/)",
              message: "A view imports no other view: move what two views share to views/shared/.",
            },
          ],
        },
      ],
    },
  },
);
