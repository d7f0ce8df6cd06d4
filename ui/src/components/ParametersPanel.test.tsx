import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { ParametersPanel, type Parameters } from "./ParametersPanel";

afterEach(cleanup);

const initial: Parameters = {
  smartMode: true,
  targetKb: 300,
  qualityLevel: "high",
  limitSize: true,
  maxWidth: "1920",
  maxHeight: "1080",
  outputFormat: "jpg",
  outputFolder: "",
  nameSuffix: "_Orvandel",
};

// The panel with real state behind it; `stored` always holds what the panel last stored.
function renderPanel() {
  const stored = { ...initial };
  function Harness() {
    const [values, setValues] = useState(initial);
    const setter =
      <K extends keyof Parameters>(key: K) =>
      (value: Parameters[K]) => {
        stored[key] = value;
        setValues((current) => ({ ...current, [key]: value }));
      };
    return (
      <ParametersPanel
        values={values}
        set={{
          setSmartMode: setter("smartMode"),
          setTargetKb: setter("targetKb"),
          setQualityLevel: setter("qualityLevel"),
          setLimitSize: setter("limitSize"),
          setMaxWidth: setter("maxWidth"),
          setMaxHeight: setter("maxHeight"),
          setOutputFormat: setter("outputFormat"),
          setNameSuffix: setter("nameSuffix"),
        }}
        onPickOutputFolder={() => undefined}
      />
    );
  }
  render(<Harness />);
  return stored;
}

// Keystrokes as a user makes them with the field's text selected: the first replaces the selection
// (a longer first step is a paste), each later one is added at the end, "⌫" deletes the last one.
function typeInto(field: HTMLInputElement, keys: readonly string[]) {
  fireEvent.focus(field);
  keys.forEach((key, i) => {
    const before = i === 0 ? "" : field.value;
    const text = key === "⌫" ? before.slice(0, -1) : before + key;
    fireEvent.change(field, { target: { value: text } });
  });
}

describe("number fields while typing", () => {
  it.each([
    ["目标文件大小：", "targetKb", ["5", "0", "0"], "500", 500, "500"],
    ["目标文件大小：", "targetKb", ["2", "5"], "25", 25, "25"],
    ["目标文件大小：", "targetKb", ["5"], "5", 10, "10"],
    ["目标文件大小：", "targetKb", ["-5"], "-5", 10, "10"],
    ["目标文件大小：", "targetKb", ["⌫"], "", 10, "10"],
    ["目标文件大小：", "targetKb", ["50000"], "50000", 50000, "50000"],
    ["最大宽度：", "maxWidth", ["⌫", "8", "0", "0"], "800", "800", "800"],
    ["最大宽度：", "maxWidth", ["⌫"], "", "1920", "1920"],
    ["最大宽度：", "maxWidth", ["0"], "0", "0", "0"],
    ["最大高度：", "maxHeight", ["7", "2", "0"], "720", "720", "720"],
    ["最大高度：", "maxHeight", ["7", "⌫"], "", "1080", "1080"],
  ] as const)("%s %s: keys %j show %j, store %j, then show %j", (label, key, keys, whileFocused, value, afterBlur) => {
    const stored = renderPanel();
    const field = screen.getByLabelText(label) as HTMLInputElement;
    typeInto(field, keys);
    expect(field.value).toBe(whileFocused);
    expect(stored[key]).toBe(value);
    fireEvent.blur(field);
    expect(field.value).toBe(afterBlur);
    expect(stored[key]).toBe(value);
  });

  it("shows the stored value again when the field gets focus anew", () => {
    renderPanel();
    const field = screen.getByLabelText("目标文件大小：") as HTMLInputElement;
    typeInto(field, ["5"]);
    fireEvent.blur(field);
    fireEvent.focus(field);
    expect(field.value).toBe("10");
  });
});
