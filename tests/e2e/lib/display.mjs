// A private X display for one program run.
import { startGroup, stopGroup } from "./processes.mjs";

export async function startDisplay({ width = 1600, height = 1000 } = {}) {
  // Xvfb picks a free display number and writes it to fd 3.
  const xvfb = startGroup(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  let errors = "";
  xvfb.stderr.on("data", (chunk) => (errors += chunk));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
  });
  return {
    display: `:${number}`,
    stop: () => stopGroup(xvfb),
  };
}
