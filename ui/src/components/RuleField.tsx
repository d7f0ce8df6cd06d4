import { useState } from "react";
import type { InputHTMLAttributes } from "react";

interface RuleFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "onFocus" | "onBlur"> {
  /** The stored value, drawn while the field does not have focus. */
  value: string | number;
  /** Every change of the text; the owner stores what its rule makes of it. */
  onText: (text: string) => void;
}

/**
 * A field whose typed text is turned into a stored value by a rule at every keystroke. Showing the
 * stored value at once would rewrite the text under the user's fingers (a cleared field jumps back
 * to its fallback, so typing 800 gives 1920800); so while the field has focus it shows what was
 * typed, and on leaving it shows what was stored.
 */
export function RuleField({ value, onText, ...input }: RuleFieldProps) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      {...input}
      value={typed ?? value}
      onFocus={(e) => setTyped(e.target.value)}
      onChange={(e) => {
        if (typed !== null) setTyped(e.target.value);
        onText(e.target.value);
      }}
      onBlur={() => setTyped(null)}
    />
  );
}
