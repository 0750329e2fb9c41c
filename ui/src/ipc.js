// The page's one way to the host: a command name and a JSON object of
// arguments in, a Promise out that resolves with the reply (a parsed JSON
// value) or rejects with the failure text (a string).
export function invoke(cmd, args = {}) {
  const ipc = window.__KELM_IPC__;
  if (!ipc) return Promise.reject("the host is not reachable from this page");
  return ipc.invoke(cmd, args);
}
