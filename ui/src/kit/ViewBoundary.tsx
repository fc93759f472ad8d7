import { AlertTriangle, RotateCcw } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "./Button";
import { EmptyState } from "./EmptyState";

export interface ViewBoundaryProps {
  /** Puts back what the view stores, so that drawing it again can succeed. */
  onReset: () => void;
  /** What the reset button says. */
  resetLabel?: string;
  /** Frames the error (a dialog, say); the error stands in the view's place without it. */
  frame?: (content: ReactNode) => ReactNode;
  children?: ReactNode;
}

interface ViewBoundaryState {
  error: unknown;
  failed: boolean;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message || error.name : String(error));

/**
 * Keeps a view that throws while it renders from taking the window with it:
 * the view's place shows the error and a way back, and everything outside the
 * boundary (the chrome, the other pages) keeps working. The window has no
 * system frame, so a blank page would leave the operator nothing to click.
 */
export class ViewBoundary extends Component<ViewBoundaryProps, ViewBoundaryState> {
  state: ViewBoundaryState = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): ViewBoundaryState {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("view failed to render", error, info.componentStack);
  }

  private reset = () => {
    this.props.onReset();
    this.setState({ error: null, failed: false });
  };

  render() {
    if (!this.state.failed) return this.props.children;
    const content = (
      <div role="alert" data-testid="view-error" className="h-full">
        <EmptyState
          icon={<AlertTriangle size={24} className="text-danger" />}
          title="화면을 표시하지 못했습니다"
          hint={
            <>
              <span data-selectable className="block font-mono break-all text-danger" data-testid="view-error-text">
                {messageOf(this.state.error)}
              </span>
              <span className="mt-2 block">저장된 설정이 이 버전과 맞지 않을 수 있습니다. 초기화하면 기본값으로 다시 표시합니다.</span>
            </>
          }
          action={
            <Button size="sm" onClick={this.reset}>
              <RotateCcw size={14} /> {this.props.resetLabel ?? "초기화 후 다시 표시"}
            </Button>
          }
        />
      </div>
    );
    return this.props.frame ? this.props.frame(content) : content;
  }
}
