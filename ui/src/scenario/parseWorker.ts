// Reads scenario texts off the page's thread: a long scenario takes the
// reader seconds, and the editor stays live meanwhile.
import { parseScenario } from "./scenario";
import type { CheckRequest, CheckAnswer } from "./checker";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<CheckRequest>) => void) | null;
  postMessage: (answer: CheckAnswer) => void;
};

scope.onmessage = (e) => {
  const { seq, text } = e.data;
  const result = parseScenario(text);
  scope.postMessage({ seq, result, planKey: result.ok ? JSON.stringify(result.scenario) : null });
};
