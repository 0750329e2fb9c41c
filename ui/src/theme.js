// The theme choice, kept in the persisted UI settings (`kelm-ui` in local
// storage, read by the entry page's inline script before the first paint).
const settingsKey = "kelm-ui";
export const themes = ["light", "dark", "system"];
const defaultTheme = "dark";
const systemDark = matchMedia("(prefers-color-scheme: dark)");

function readSettings() {
  try {
    const stored = JSON.parse(localStorage.getItem(settingsKey) ?? "null");
    if (stored && typeof stored === "object" && stored.state && typeof stored.state === "object") return stored;
  } catch {
    // Unreadable settings count as none.
  }
  return { state: {}, version: 0 };
}

export function storedTheme() {
  const theme = readSettings().state.theme;
  return themes.includes(theme) ? theme : defaultTheme;
}

export function applyTheme(theme) {
  const dark = theme === "system" ? systemDark.matches : theme === "dark";
  document.documentElement.classList.toggle("dark", dark);
}

// Keeps every other setting of the store as it is.
export function chooseTheme(theme) {
  const settings = readSettings();
  settings.state = { ...settings.state, theme };
  localStorage.setItem(settingsKey, JSON.stringify(settings));
  applyTheme(theme);
}

systemDark.addEventListener("change", () => {
  if (storedTheme() === "system") applyTheme("system");
});
