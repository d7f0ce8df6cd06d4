import type { Conflict, ConflictAnswer } from "../types";
import { DialogFrame } from "../components/DialogFrame";
import { conflictBody } from "./conflict";

interface ConflictPromptProps {
  conflict: Conflict;
  onAnswer: (answer: ConflictAnswer) => void;
}

export function ConflictPrompt({ conflict, onAnswer }: ConflictPromptProps) {
  return (
    <DialogFrame
      title="发现重名文件"
      onDismiss={() => onAnswer("cancel")}
      footer={
        <>
          <button type="button" className="btn" onClick={() => onAnswer("cancel")}>
            取消导出
          </button>
          <button type="button" className="btn" onClick={() => onAnswer("rename")}>
            自动重命名
          </button>
          <button type="button" className="btn primary" onClick={() => onAnswer("overwrite")}>
            覆盖
          </button>
        </>
      }
    >
      <pre>{conflictBody(conflict.files)}</pre>
    </DialogFrame>
  );
}
