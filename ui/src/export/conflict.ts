// The name-conflict question: one waiting answer at a time, kept in a slot of the view.
import type { Conflict, ConflictAnswer } from "../types";

export interface AnswerSlot {
  current: ((answer: ConflictAnswer) => void) | null;
}

export function makeConflictPrompt(setConflict: (conflict: Conflict | null) => void, slot: AnswerSlot) {
  const askConflict = (files: string[]) =>
    new Promise<ConflictAnswer>((resolve) => {
      slot.current = resolve;
      setConflict({ files });
    });
  const answerConflict = (answer: ConflictAnswer) => {
    setConflict(null);
    const back = slot.current;
    slot.current = null;
    back?.(answer);
  };
  return { askConflict, answerConflict };
}

export function conflictBody(files: readonly string[]): string {
  return ["以下文件已存在：", ...files, "", "请选择处理方式："].join("\n");
}
