// Proof page of the shell's tests: shows that the bridge answers and that styles load.
const root = document.getElementById("root");
const status = document.createElement("p");
status.id = "status";
status.textContent = "waiting for the bridge";
root.appendChild(status);

const button = document.createElement("button");
button.id = "ping";
button.textContent = "Ping";
button.addEventListener("click", async () => {
  const reply = await window.__ZELK_IPC__.invoke("echo", { said: "pong" });
  status.textContent = `bridge said ${reply.said}`;
});
root.appendChild(button);

window.__ZELK_IPC__.invoke("echo", { said: "ready" }).then(
  (r) => (status.textContent = `bridge ${r.said}`),
  (e) => (status.textContent = `bridge failed: ${JSON.stringify(e)}`),
);

// For the tests: a module loaded on demand, like the plugin clients.
window.loadLazy = () => import("./lazy.js");
