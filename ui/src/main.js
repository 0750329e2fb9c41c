// The entry module: a small status page that shows the program at work:
// its version, the data folder, the database's schema version, the theme
// choice and an About line.
import { invoke } from "./ipc.js";
import { select } from "./data/db.js";
import { applyTheme, chooseTheme, storedTheme, themes } from "./theme.js";

const appIcon = "/assets/icon-B86Bwi3M.png";
const productName = "Kelm";

function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

// Fills a field once its value arrives; a failure shows its text instead.
function show(field, value) {
  field.textContent = "…";
  value.then(
    (text) => {
      field.textContent = String(text);
      field.dataset.state = "ready";
    },
    (failure) => {
      field.textContent = String(failure);
      field.dataset.state = "failed";
    },
  );
}

function themeChoice() {
  const choice = element("select", { id: "theme" });
  for (const theme of themes) {
    choice.append(element("option", { value: theme, textContent: theme[0].toUpperCase() + theme.slice(1) }));
  }
  choice.value = storedTheme();
  choice.addEventListener("change", () => chooseTheme(choice.value));
  return choice;
}

function row(label, value) {
  return [element("dt", { textContent: label }), element("dd", {}, value)];
}

function mount(root) {
  applyTheme(storedTheme());
  const version = element("span", { id: "version" });
  const dataDir = element("code", { id: "data-dir" });
  const schema = element("span", { id: "schema-version" });
  const versionText = invoke("plugin:app|version", {});

  show(version, versionText);
  show(dataDir, invoke("get_data_dir", {}));
  show(schema, select("PRAGMA user_version").then(([first]) => first.user_version));

  const about = element("p", { className: "about", id: "about" },
    element("img", { src: appIcon, alt: "", className: "app-icon" }),
    element("span", { id: "about-text" }));
  show(about.lastChild, versionText.then((v) => `${productName} ${v}, a personal job-application tracker`));

  root.replaceChildren(
    element("header", {}, element("h1", { textContent: productName }), version),
    element("dl", {}, ...row("Data folder", dataDir), ...row("Schema version", schema),
      ...row("Theme", themeChoice())),
    about,
  );
}

mount(document.getElementById("root"));
