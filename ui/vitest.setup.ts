import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// Without vitest's globals the testing library does not unmount by itself: a
// tree left mounted keeps its effects' timers running past its file, into a
// torn-down document.
afterEach(() => cleanup());
