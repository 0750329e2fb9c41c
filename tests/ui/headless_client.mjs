// Drives kelm-headless from Node: one JSON request per line in, one answer
// per line out, each matched to its call by id. The process runs with its
// own temporary XDG folders, so nothing touches the real home folder.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const program = process.env.KELM_HEADLESS ?? "kelm-headless";

// A temporary home whose data folder outlives the processes started in it.
export class Home {
  constructor() {
    this.root = mkdtempSync(join(tmpdir(), "kelm-ui-test-"));
    this.dataHome = join(this.root, "data");
    this.defaultDir = join(this.dataHome, "kelm-app");
  }

  // A new kelm-headless process in this home.
  start() {
    return new Headless({
      ...process.env,
      XDG_DATA_HOME: this.dataHome,
      XDG_STATE_HOME: join(this.root, "state"),
      HOME: this.root,
    });
  }

  remove() {
    rmSync(this.root, { recursive: true, force: true });
  }
}

export class Headless {
  constructor(env) {
    this.child = spawn(program, [], { env, stdio: ["pipe", "pipe", "pipe"] });
    this.pending = new Map();
    this.nextId = 1;
    this.stderr = "";
    this.child.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolve) => this.child.on("exit", (code) => resolve(code)));
    createInterface({ input: this.child.stdout }).on("line", (line) => this.answer(JSON.parse(line)));
    this.invoke = this.invoke.bind(this);
  }

  // Sends one call; resolves with its reply or rejects with its failure text,
  // as the page's own entry point does.
  invoke(cmd, args = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  }

  answer(message) {
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error);
  }

  // Ends the input; answers the exit status once every answer is in.
  async close() {
    this.child.stdin.end();
    const code = await this.exited;
    for (const call of this.pending.values()) call.reject(`no answer (exit ${code}): ${this.stderr}`);
    return code;
  }
}
