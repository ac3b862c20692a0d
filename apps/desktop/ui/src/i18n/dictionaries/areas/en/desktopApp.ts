// The application frame: title, command palette, shortcuts and the error screen.

export const desktopAppEn = {
  welcome_heading: "Welcome to Zelk",
  boot_subtitle: "Starting up…",
  title: "Zelk",
  version_label: "v{{version}}",
  command_palette: {
    placeholder: "Type a command or search…",
    actions: "Actions",
    open_projects: "Open projects",
    open_settings: "Open settings",
    toggle_theme_system: "Switch theme to system",
    toggle_theme_light: "Switch theme to light",
    toggle_theme_dark: "Switch theme to dark",
    no_results: "No matching commands",
    search_label: "Search commands",
  },
  loading: "Loading…",
  keyboard_shortcuts: {
    open_palette: "Open command palette",
    open_settings: "Open settings",
    toggle_theme: "Toggle theme",
    help: "Help",
  },
};

export const errorBoundaryEn = {
  title: "Something went wrong",
  body: "Please restart the app. If the error persists, send the details to support.",
  copy_button: "Copy error details",
  not_found_title: "Page not found",
  not_found_body: "Nothing is shown at this address yet.",
  route_error_title: "This screen could not be shown",
  route_error_hint: "The details below help the developers find the cause.",
};
