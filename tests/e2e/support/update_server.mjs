// A loopback HTTPS update server for the end-to-end suites, at the address
// compiled into the test flavour (https://localhost:47801), with the test
// flavour's server certificate; and releases made and signed at test time
// with the test flavour's minisign key.
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";

export const UPDATE_PORT = 47801;
export const UPDATE_ORIGIN = `https://localhost:${UPDATE_PORT}`;

// A promise that the test settles: `opened` resolves once `open()` is called.
function gate() {
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  return { opened, open };
}

// Starts the server. Answers:
//   GET /latest.json   the current manifest answer (status and JSON body),
//                      held back while the test holds it (`holdManifest`)
//   GET /release.*     the current release bytes, sent in `chunks` writes
//                      `pauseMs` apart (any name: the client goes by the
//                      bytes), held after `holdReleaseAfter` chunks while the
//                      test holds it
// Every request is recorded in `requests` ({method, url, headers, at}), `at`
// being when it arrived (performance.now() of this process).
export async function startUpdateServer(pkiDir) {
  const state = {
    manifest: { status: 204, body: null },
    manifestGate: null,
    release: null,
    chunks: 2,
    pauseMs: 50,
    releaseHold: null, // { afterChunks, gate }
  };
  const requests = [];
  const server = createServer(
    { key: readFileSync(join(pkiDir, "server.key")), cert: readFileSync(join(pkiDir, "server.pem")) },
    async (request, response) => {
      requests.push({
        method: request.method,
        url: request.url,
        headers: request.headers,
        at: performance.now(),
      });
      const path = request.url.split("?")[0];
      if (path === "/latest.json") {
        const { status, body } = state.manifest;
        if (state.manifestGate) await state.manifestGate.opened;
        if (body === null) {
          response.writeHead(status).end();
        } else if (typeof body === "string") {
          response.writeHead(status, { "Content-Type": "application/json" }).end(body);
        } else {
          response.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(body));
        }
      } else if (path.startsWith("/release.") && state.release) {
        await sendInChunks(response, state);
      } else {
        response.writeHead(404).end();
      }
    },
  );
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(UPDATE_PORT, "127.0.0.1", resolve);
  });
  return {
    requests,
    // A 204 "no update", or a manifest object answered with status 200.
    answerNoUpdate() {
      state.manifest = { status: 204, body: null };
    },
    answerManifest(manifest) {
      state.manifest = { status: 200, body: manifest };
    },
    // A manifest answer sent as this text, as it stands (for hostile documents).
    answerManifestText(text) {
      state.manifest = { status: 200, body: text };
    },
    serveRelease(bytes, chunks = 2, pauseMs = 50) {
      state.release = bytes;
      state.chunks = chunks;
      state.pauseMs = pauseMs;
    },
    // Holds every manifest answer back until `releaseManifest`, so that the
    // page's wait can be seen; `false` answers at once again.
    holdManifest(hold = true) {
      state.manifestGate?.open();
      state.manifestGate = hold ? gate() : null;
    },
    releaseManifest() {
      state.manifestGate?.open();
    },
    // Holds every release download after its first `afterChunks` chunks until
    // `releaseRelease`, so that a partial progress can be seen; `null` holds
    // nothing.
    holdReleaseAfter(afterChunks) {
      state.releaseHold?.gate.open();
      state.releaseHold = afterChunks === null ? null : { afterChunks, gate: gate() };
    },
    releaseRelease() {
      state.releaseHold?.gate.open();
    },
    close: () =>
      new Promise((resolve) => {
        state.manifestGate?.open();
        state.releaseHold?.gate.open();
        server.close(resolve);
        // The client keeps its connection alive; do not wait for it.
        server.closeAllConnections();
      }),
  };
}

async function sendInChunks(response, { release: bytes, chunks, pauseMs, releaseHold }) {
  response.writeHead(200, {
    "Content-Type": "application/octet-stream",
    "Content-Length": String(bytes.length),
  });
  const size = Math.ceil(bytes.length / chunks);
  for (let at = 0, sent = 0; at < bytes.length; at += size) {
    response.write(bytes.subarray(at, at + size));
    if (++sent === releaseHold?.afterChunks) await releaseHold.gate.opened;
    else await new Promise((resolve) => setTimeout(resolve, pauseMs));
  }
  response.end();
}

// Makes a release in `workDir`: a ZIP holding "setup.exe", a shell script that
// records its arguments, one per line, in `argumentsFile` and exits 0. The
// installer outlives the client, so it renames a finished record into place
// for a test that waits for the file to read it whole. Signs
// it with the test flavour's key; `signedVersion` goes in the trusted comment.
export function makeRelease({ pkiDir, workDir, version, argumentsFile, signedVersion = version }) {
  const folder = join(workDir, `release-${version}`);
  mkdirSync(folder, { recursive: true });
  const installer = join(folder, "setup.exe");
  writeFileSync(
    installer,
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > "${argumentsFile}.part"\n` +
      `mv "${argumentsFile}.part" "${argumentsFile}"\n`,
  );
  chmodSync(installer, 0o755);
  writeFileSync(join(folder, "readme.txt"), "DOD Ivoreze test release\n");
  const archive = join(workDir, `release-${version}.zip`);
  execFileSync("zip", ["-q", "-j", archive, join(folder, "readme.txt"), installer]);
  return signRelease({ pkiDir, file: archive, signedVersion });
}

// The file's bytes and its signature by the test flavour's key, in Base64 as
// a manifest carries it; `signedVersion` goes in the trusted comment.
export function signRelease({ pkiDir, file, signedVersion }) {
  execFileSync("minisign", [
    "-S", "-s", join(pkiDir, "updater.key"), "-m", file, "-x", `${file}.minisig`,
    "-t", `version:${signedVersion}`,
  ]);
  return {
    bytes: readFileSync(file),
    signature: readFileSync(`${file}.minisig`).toString("base64"),
  };
}

// A real Debian package built by dpkg-deb in `workDir`, installing one file,
// /usr/share/<name>/probe; `depends` goes in its Depends field when given.
// Signed like a release of `version`.
export function makeDebianPackage({ pkiDir, workDir, name, version, depends }) {
  const root = join(workDir, `${name}-${version}`);
  mkdirSync(join(root, "DEBIAN"), { recursive: true });
  mkdirSync(join(root, "usr/share", name), { recursive: true });
  writeFileSync(join(root, "usr/share", name, "probe"), `${name} ${version}\n`);
  const control = [
    `Package: ${name}`,
    `Version: ${version}`,
    "Architecture: all",
    "Maintainer: Varnholt ERP tests <tests@example.invalid>",
    ...(depends ? [`Depends: ${depends}`] : []),
    "Description: a package the update suite installs through the client",
    "",
  ];
  writeFileSync(join(root, "DEBIAN/control"), control.join("\n"));
  const file = join(workDir, `${name}_${version}_all.deb`);
  execFileSync("dpkg-deb", ["--root-owner-group", "--build", root, file], { stdio: "ignore" });
  return signRelease({ pkiDir, file, signedVersion: version });
}

// The manifest announcing `version` for the Linux build (or the `platform`
// key given), with the release at /`file`.
export function manifestFor(
  version,
  signature,
  { platform = "linux-x86_64", file = "release.zip" } = {},
) {
  return {
    version,
    notes: `Version ${version}`,
    pub_date: "2026-12-01T10:00:00+02:00",
    platforms: { [platform]: { url: `${UPDATE_ORIGIN}/${file}`, signature } },
  };
}
