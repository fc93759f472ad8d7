import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts.css";

function Placeholder() {
  return (
    <div style={{ fontFamily: "'Pretendard Variable', sans-serif", padding: 24 }}>
      <h1>Ostrada</h1>
      <p>환경 설정</p>
      <p style={{ fontFamily: "'JetBrains Mono Variable', monospace" }}>01 03 00 00 00 0A C5 CD</p>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
