// The entry module: mounts the user interface into #root.
const appIcon = "/assets/icon-B86Bwi3M.png";

function mount(root) {
  const icon = document.createElement("img");
  icon.src = appIcon;
  icon.alt = "";
  icon.className = "app-icon";
  const title = document.createElement("h1");
  title.textContent = "Kelm";
  root.replaceChildren(icon, title);
}

mount(document.getElementById("root"));
