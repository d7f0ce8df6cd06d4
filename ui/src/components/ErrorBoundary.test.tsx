import { afterEach, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ErrorBoundary } from "./ErrorBoundary";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Broken(): never {
  throw new TypeError("name.charAt is not a function");
}

it("shows one line and a reload button instead of a blank window when drawing throws", () => {
  // React reports the throw to the console and, in development, to the window's error event.
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const quiet = (event: ErrorEvent) => event.preventDefault();
  window.addEventListener("error", quiet);
  const reload = vi.fn();
  const { container } = render(
    <ErrorBoundary onReload={reload}>
      <Broken />
    </ErrorBoundary>,
  );
  expect(container.querySelector(".app-error")!.textContent).toBe("页面出错了。重新加载");
  fireEvent.click(screen.getByText("重新加载"));
  expect(reload).toHaveBeenCalledTimes(1);
  window.removeEventListener("error", quiet);
});

it("draws its children while they draw", () => {
  const { container } = render(
    <ErrorBoundary>
      <p>内容</p>
    </ErrorBoundary>,
  );
  expect(container.textContent).toBe("内容");
});
