import { Component, type ReactNode } from "react";

interface ErrorBoundaryProps {
  children: ReactNode;
  onReload?: () => void;
}

/**
 * Without a boundary React unmounts the whole page when a drawing throws, leaving a white window
 * that only a restart brings back; this keeps one line and a way to start the page afresh.
 * React itself writes the error to the console.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const reload = this.props.onReload ?? (() => window.location.reload());
    return (
      <div className="app-error">
        <span>页面出错了。</span>
        <button type="button" className="btn primary" onClick={reload}>
          重新加载
        </button>
      </div>
    );
  }
}
