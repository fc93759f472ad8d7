import { Construction } from "lucide-react";
import { EmptyState } from "../kit";

export function NotBuiltPage({ title }: { title: string }) {
  return (
    <div className="panel h-full">
      <EmptyState
        icon={<Construction size={24} />}
        title={`${title} 페이지는 아직 만들어지지 않았습니다`}
        hint="이 화면의 기능은 아직 준비 중입니다."
      />
    </div>
  );
}
