import type { Notice } from "../types";
import { noticeTitle } from "../logic/names";
import { DialogFrame } from "./DialogFrame";

interface NoticeDialogProps {
  notice: Notice;
  onClose: () => void;
}

export function NoticeDialog({ notice, onClose }: NoticeDialogProps) {
  return (
    <DialogFrame
      title={noticeTitle(notice.kind)}
      onDismiss={onClose}
      footer={
        <button type="button" className="btn primary" onClick={onClose}>
          我知道了
        </button>
      }
    >
      <pre>{notice.message}</pre>
    </DialogFrame>
  );
}
