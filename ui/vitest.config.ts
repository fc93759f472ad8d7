import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { versionDefine } from "./projectVersion";

export default defineConfig({
  define: versionDefine,
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    css: false,
    setupFiles: ["./vitest.setup.ts"],
    // CTest runs this beside the C++ suites and the window tests; a loaded
    // machine makes jsdom slow, not wrong.
    testTimeout: 30_000,
    maxWorkers: 4,
  },
});
