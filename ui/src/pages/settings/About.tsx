import { ExternalLink, Globe, Mail } from "lucide-react";
import { openUrl } from "../../ipc/window";
import { Button } from "../../kit";
import { MAKER_CONTACT_EMAIL, MAKER_HOME_URL, MAKER_NAME, PRODUCT_NAME, PRODUCT_VERSION } from "../../product";

const ignore = () => undefined;

export function About() {
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-4">
        <div className="accent-gradient-bg flex h-14 w-14 shrink-0 items-center justify-center rounded-lg text-primary-fg shadow-card">
          {/* The product's mark, as the program icon draws it: a ring cut by a square wave. */}
          <svg width="36" height="36" viewBox="60 60 392 392" aria-hidden>
            <circle cx="256" cy="256" r="150" fill="none" stroke="#ffffff" strokeWidth="44" />
            <path
              d="M 84 280 H 176 V 204 H 240 V 308 H 300 V 232 H 428"
              fill="none"
              stroke="#0b1020"
              strokeWidth="64"
              strokeLinejoin="round"
              strokeLinecap="round"
            />
            <path
              d="M 84 280 H 176 V 204 H 240 V 308 H 300 V 232 H 428"
              fill="none"
              stroke="#ffffff"
              strokeWidth="30"
              strokeLinejoin="round"
              strokeLinecap="round"
            />
          </svg>
        </div>
        <div className="min-w-0">
          <div className="flex items-baseline gap-2">
            <span className="accent-gradient-text text-[20px] font-bold">{PRODUCT_NAME}</span>
            <span className="font-mono text-[12px] text-fg-faint">{PRODUCT_VERSION}</span>
          </div>
          <div className="text-[12px] text-fg-secondary">산업용 Modbus RTU / TCP · LS Cnet 통신 테스트 유틸리티</div>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" onClick={() => openUrl(MAKER_HOME_URL).catch(ignore)}>
          <Globe size={14} />
          {MAKER_NAME} 홈페이지
          <ExternalLink size={12} className="text-fg-faint" />
        </Button>
        <Button size="sm" variant="ghost" onClick={() => openUrl(`mailto:${MAKER_CONTACT_EMAIL}`).catch(ignore)}>
          <Mail size={14} />
          문의: {MAKER_CONTACT_EMAIL}
        </Button>
      </div>
    </div>
  );
}
