import { Folder, Info, Languages, Palette, ScrollText, Timer } from "lucide-react";
import { Select, SegmentedControl, Switch } from "../../kit";
import { useLogStore } from "../../stores/log";
import {
  MAX_LOG_LINES,
  MIN_LOG_LINES,
  MIN_REPEAT_INTERVAL_MS,
  MIN_WATCH_INTERVAL_MS,
  useSettingsStore,
  type Language,
  type ThemeSetting,
} from "../../stores/settings";
import { About } from "./About";
import { PresetFolder } from "./PresetFolder";
import { NumberSettingRow, SettingRow, SettingsPanel } from "./SettingsLayout";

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

interface PeriodRow {
  title: string;
  description: string;
  min: number;
  value: "watchIntervalMs" | "repeatIntervalMs";
  commit: "setWatchIntervalMs" | "setRepeatIntervalMs";
}

const POLLING: readonly PeriodRow[] = [
  { title: "Watch 폴링 주기 (ms)", description: "Watch 테이블 값 갱신 간격입니다 (50 이상).", min: MIN_WATCH_INTERVAL_MS, value: "watchIntervalMs", commit: "setWatchIntervalMs" },
  { title: "반복 송신 주기 (ms)", description: "반복 송신 기본 간격입니다 (10 이상).", min: MIN_REPEAT_INTERVAL_MS, value: "repeatIntervalMs", commit: "setRepeatIntervalMs" },
];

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
          <NumberSettingRow
            title="세션당 최대 로그 라인"
            description="초과 시 오래된 항목부터 제거됩니다 (100 이상 1,000,000 이하)."
            value={settings.maxLogLines}
            min={MIN_LOG_LINES}
            max={MAX_LOG_LINES}
            onCommit={settings.setMaxLogLines}
          />
          <SettingRow title="자동 스크롤" description="새 로그 수신 시 맨 아래로 자동 이동합니다.">
            <Switch aria-label="자동 스크롤" checked={autoScroll} onChange={setAutoScroll} />
          </SettingRow>
        </SettingsPanel>

        <SettingsPanel icon={Timer} title="폴링 주기">
          {POLLING.map((row) => (
            <NumberSettingRow
              key={row.title}
              title={row.title}
              description={row.description}
              value={settings[row.value]}
              min={row.min}
              onCommit={settings[row.commit]}
            />
          ))}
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
