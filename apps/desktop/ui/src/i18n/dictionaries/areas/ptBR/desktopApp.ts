// The application frame: title, command palette, shortcuts and the error screen.
import type { desktopAppEn, errorBoundaryEn } from "../en/desktopApp";

export const desktopAppPtBR: typeof desktopAppEn = {
  welcome_heading: "Boas-vindas à Zelk",
  boot_subtitle: "Iniciando…",
  title: "Zelk",
  version_label: "v{{version}}",
  command_palette: {
    placeholder: "Digite um comando ou pesquise…",
    actions: "Ações",
    open_projects: "Abrir projetos",
    open_settings: "Abrir configurações",
    toggle_theme_system: "Mudar o tema para o do sistema",
    toggle_theme_light: "Mudar o tema para claro",
    toggle_theme_dark: "Mudar o tema para escuro",
    no_results: "Nenhum comando encontrado",
    search_label: "Buscar comandos",
  },
  loading: "Carregando…",
  keyboard_shortcuts: {
    open_palette: "Abrir paleta de comandos",
    open_settings: "Abrir configurações",
    toggle_theme: "Alternar tema",
    help: "Ajuda",
  },
};

export const errorBoundaryPtBR: typeof errorBoundaryEn = {
  title: "Algo deu errado",
  body: "Reinicie o aplicativo. Se o erro persistir, envie os detalhes ao suporte.",
  copy_button: "Copiar detalhes do erro",
  not_found_title: "Página não encontrada",
  not_found_body: "Ainda não há nada neste endereço.",
  route_error_title: "Não foi possível mostrar esta tela",
  route_error_hint: "Os detalhes abaixo ajudam os desenvolvedores a encontrar a causa.",
};
