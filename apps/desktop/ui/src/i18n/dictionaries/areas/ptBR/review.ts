// Reviewing a finished task: its diff and what happens to it (approve, discard, merge).
import type { diffEn, dispositionEn } from "../en/review";

export const diffPtBR: typeof diffEn = {
  panel_title: "Alterações",
  view_unified: "Unificado",
  view_side_by_side: "Lado a lado",
  view_toggle_aria: "Layout do diff",
  expand_context_one: "Mostrar mais {{count}} linha",
  expand_context_other: "Mostrar mais {{count}} linhas",
  collapse_context: "Ocultar contexto",
  no_changes: "Nenhuma alteração nesta tarefa.",
  binary_file: "{{filename}} é um arquivo binário e não pode ser exibido.",
  large_file_warning: "Este arquivo é grande ({{totalLines}} linhas, {{bytes}} bytes). Exibi-lo pode ser lento.",
  show_anyway: "Mostrar mesmo assim",
  keyboard_hint: "Pressione j e k para navegar entre os trechos.",
  expand_hunk_aria: "Expandir trecho {{index}}",
  loading: "Carregando diff…",
  load_failed: "Não foi possível carregar o diff: {{reason}}",
  added_line_aria: "Linha {{number}} adicionada",
  removed_line_aria: "Linha {{number}} removida",
  context_line_aria: "Linha {{number}} sem alteração",
  old_pane_label: "Antes",
  new_pane_label: "Depois",
};

export const dispositionPtBR: typeof dispositionEn = {
  approve_cta: "Aprovar",
  approve_description: "Marcar a tarefa como aprovada e manter sua branch para mesclar depois.",
  approved_toast: "Tarefa aprovada.",
  discard_cta: "Descartar",
  discard_description: "Excluir a worktree e a branch da tarefa. Isso não pode ser desfeito.",
  merge_cta_pr: "Abrir pull request",
  merge_cta_mr: "Abrir merge request",
  merge_description: "Propor a mesclagem de {{sourceBranch}} em {{targetBranch}}.",
  sheet_subtitle: "O que deve acontecer com {{taskName}}?",
  discard_modal_title: "Descartar esta tarefa?",
  discard_modal_body_one: "Isso exclui a worktree com seu {{count}} arquivo alterado. Isso não pode ser desfeito.",
  discard_modal_body_other: "Isso exclui a worktree com seus {{count}} arquivos alterados. Isso não pode ser desfeito.",
  discard_confirm_label: 'Digite "{{name}}" para confirmar',
  discard_confirm_placeholder: "Nome da tarefa",
  discard_confirm_aria: "Digite o nome da tarefa {{name}} para confirmar o descarte",
  discard_confirm_cta: "Descartar permanentemente",
  discard_cancel_cta: "Manter tarefa",
  branch_protection_loading: "Verificando a proteção de branch…",
  branch_protection_title: "{{branch}} é protegida",
  branch_protection_warning_one:
    "A mesclagem precisa de {{count}} revisão aprovada. Revisores obrigatórios: {{requiredReviewers}}.",
  branch_protection_warning_other:
    "A mesclagem precisa de {{count}} revisões aprovadas. Revisores obrigatórios: {{requiredReviewers}}.",
  branch_protection_admin_scope:
    "Adicione o escopo admin:repo ao seu token para ver as regras de proteção desta branch.",
  pr_title_field: "Título",
  pr_body_field: "Descrição",
  pr_created_toast: "Pull request #{{number}} aberto",
};
