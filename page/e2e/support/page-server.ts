import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import { WAIT_LIMIT_MS } from "../../test/wait-limit";

export interface PageServer {
  origin: string;
  close(): Promise<void>;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      const port = typeof address === "object" && address ? address.port : 0;
      probe.close(() => resolve(port));
    });
  });
}

function waitForListening(child: ChildProcess, port: number): Promise<string> {
  const expected = `listening on http://127.0.0.1:${port}`;
  return new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(
      () => reject(new Error(`page server did not start:\n${output}`)),
      WAIT_LIMIT_MS,
    );
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      if (output.includes(expected)) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${port}`);
      }
    };
    child.stdout?.on("data", onData);
    child.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`page server exited with ${code}:\n${output}`));
    });
  });
}

/**
 * Starts the build's loopback page server (IVZ_PAGE_SERVER), which answers
 * every request exactly as the client's app scheme does.
 */
export async function startPageServer(): Promise<PageServer> {
  const binary = process.env.IVZ_PAGE_SERVER;
  if (!binary) throw new Error("IVZ_PAGE_SERVER must name the built ivz-page-server");
  const port = await freePort();
  const child = spawn(binary, ["--port", String(port)], { stdio: ["ignore", "pipe", "pipe"] });
  const origin = await waitForListening(child, port);
  return {
    origin,
    close: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}
