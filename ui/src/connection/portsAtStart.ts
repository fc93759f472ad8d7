// Imported first by the start-up script, so that the first view's ports are
// asked for before the rest of the script runs.
import { usePortStore } from "./portStore";

void usePortStore.getState().listAtStart();
