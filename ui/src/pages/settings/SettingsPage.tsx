import {
  ExternalLink,
  Folder,
  FolderOpen,
  Globe,
  Info,
  Languages,
  Mail,
  Palette,
  ScrollText,
  Timer,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { errorText } from "../../ipc/bridge";
import { getPresetDir } from "../../ipc/commands";
import { openPath, openUrl } from "../../ipc/window";
import { Button, NumberField, Panel, SegmentedControl, Select, Switch } from "../../kit";
import { useLogStore } from "../../stores/log";
import {
  MIN_LOG_LINES,
  MIN_REPEAT_INTERVAL_MS,
  MIN_WATCH_INTERVAL_MS,
  useSettingsStore,
  type Language,
  type ThemeSetting,
} from "../../stores/settings";
import {
  MAKER_CONTACT_EMAIL,
  MAKER_HOME_URL,
  MAKER_NAME,
  PRODUCT_NAME,
  PRODUCT_VERSION,
} from "../../product";

const THEME_OPTIONS: { value: ThemeSetting; label: string }[] = [
  { value: "dark", label: "다크" },
  { value: "gray", label: "그레이" },
  { value: "light", label: "라이트" },
  { value: "system", label: "시스템" },
];

const LANGUAGE_OPTIONS: { value: Language; label: string }[] = [
  { value: "ko", label: "한국어" },
  { value: "en", label: "English" },
  { value: "ja", label: "日本語" },
];

const ignore = () => undefined;

function SettingsPanel({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <Panel
      title={
        <span className="flex items-center gap-2">
          <Icon size={13} />
          {title}
        </span>
      }
      bodyClassName="flex flex-col gap-4"
    >
      {children}
    </Panel>
  );
}

function SettingRow({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-6">
      <div className="min-w-0">
        <div className="text-[13px] text-fg">{title}</div>
        <div className="text-[11px] text-fg-faint">{description}</div>
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

/** A setting's number field: the typed text stays as it is until Enter or leaving the field stores it. */
function NumberSetting({ value, onCommit, min, label }: { value: number; onCommit: (n: number) => void; min: number; label: string }) {
  return <NumberField aria-label={label} className="w-32 text-right font-mono" value={value} min={min} onCommit={onCommit} />;
}

function PresetFolder() {
  const [dir, setDir] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getPresetDir()
      .then((path) => live && setDir(path))
      .catch(ignore);
    return () => {
      live = false;
    };
  }, []);

  const openFolder = () => {
    if (dir === null) return;
    openPath(dir)
      .then(() => setOpenError(null))
      .catch((e: unknown) => setOpenError(errorText(e)));
  };

  return (
    <div className="flex flex-col gap-2">
      <div className="text-[13px] text-fg">사용자 프리셋 저장 폴더</div>
      <div className="flex items-center gap-2">
        <div
          data-selectable
          data-testid="preset-dir"
          className="h-8 min-w-0 flex-1 truncate rounded-md border border-border-default bg-surface-2 px-3 font-mono text-[12px] leading-8 text-fg-secondary"
        >
          {dir ?? "경로를 불러오는 중…"}
        </div>
        <Button variant="subtle" size="sm" disabled={dir === null} onClick={openFolder}>
          <FolderOpen size={14} />
          폴더 열기
        </Button>
      </div>
      {openError !== null && <div className="text-[11px] text-danger">폴더 열기 실패: {openError}</div>}
    </div>
  );
}

function About() {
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

export function SettingsPage() {
  const settings = useSettingsStore();
  const autoScroll = useLogStore((s) => s.autoScroll);
  const setAutoScroll = useLogStore((s) => s.setAutoScroll);

  return (
    <div className="h-full overflow-y-scroll">
      <div className="mx-auto flex max-w-3xl flex-col gap-4 pb-4">
        <SettingsPanel icon={Palette} title="일반">
          <SettingRow title="테마" description="색상 모드를 선택합니다.">
            <SegmentedControl aria-label="테마" value={settings.theme} onChange={settings.setTheme} options={THEME_OPTIONS} />
          </SettingRow>
          <SettingRow title="언어" description="인터페이스 표시 언어입니다.">
            <Languages size={15} className="text-fg-faint" />
            <Select
              aria-label="언어"
              className="w-40"
              value={settings.language}
              onChange={settings.setLanguage}
              options={LANGUAGE_OPTIONS}
            />
          </SettingRow>
        </SettingsPanel>

        <SettingsPanel icon={ScrollText} title="로그">
          <SettingRow title="세션당 최대 로그 라인" description="초과 시 오래된 항목부터 제거됩니다 (100 이상).">
            <NumberSetting
              label="세션당 최대 로그 라인"
              value={settings.maxLogLines}
              min={MIN_LOG_LINES}
              onCommit={settings.setMaxLogLines}
            />
          </SettingRow>
          <SettingRow title="자동 스크롤" description="새 로그 수신 시 맨 아래로 자동 이동합니다.">
            <Switch aria-label="자동 스크롤" checked={autoScroll} onChange={setAutoScroll} />
          </SettingRow>
        </SettingsPanel>

        <SettingsPanel icon={Timer} title="폴링 주기">
          <SettingRow title="Watch 폴링 주기 (ms)" description="Watch 테이블 값 갱신 간격입니다 (50 이상).">
            <NumberSetting
              label="Watch 폴링 주기 (ms)"
              value={settings.watchIntervalMs}
              min={MIN_WATCH_INTERVAL_MS}
              onCommit={settings.setWatchIntervalMs}
            />
          </SettingRow>
          <SettingRow title="반복 송신 주기 (ms)" description="반복 송신 기본 간격입니다 (10 이상).">
            <NumberSetting
              label="반복 송신 주기 (ms)"
              value={settings.repeatIntervalMs}
              min={MIN_REPEAT_INTERVAL_MS}
              onCommit={settings.setRepeatIntervalMs}
            />
          </SettingRow>
        </SettingsPanel>

        <SettingsPanel icon={Folder} title="프리셋">
          <PresetFolder />
        </SettingsPanel>

        <SettingsPanel icon={Info} title="정보">
          <About />
        </SettingsPanel>
      </div>
    </div>
  );
}
