import type { ReactNode } from "react";

interface DialogFrameProps {
  title: string;
  onDismiss: () => void;
  footer: ReactNode;
  children: ReactNode;
}

// The common frame of the notice, the conflict prompt and the account dialog. A click on the dimmed
// area dismisses it; clicks inside the box stop there. Frames drawn later lie on top.
export function DialogFrame({ title, onDismiss, footer, children }: DialogFrameProps) {
  return (
    <div className="notice-modal-overlay" onClick={onDismiss}>
      <div className="notice-modal-content" onClick={(e) => e.stopPropagation()}>
        <div className="notice-modal-header">
          <h3>{title}</h3>
        </div>
        <div className="notice-modal-body">{children}</div>
        <div className="notice-modal-footer">{footer}</div>
      </div>
    </div>
  );
}
