/*
 * Holds the tree-sitter query text that the language table pairs with each grammar. Node and field
 * names have to exist in that grammar, since tree-sitter refuses to compile a query that names an
 * unknown one. Text after a semicolon is a query comment.
 */
#pragma once

#include <string_view>

namespace zelk::desktop::tree_sitter_cache::queries {

// Each pattern captures one identifier-like node as @name.

inline constexpr std::string_view kTypeScript = R"(; functions, classes and types
(function_declaration name: (identifier) @name)
(class_declaration name: (type_identifier) @name)
(interface_declaration name: (type_identifier) @name)
(type_alias_declaration name: (type_identifier) @name)
; const / let bindings, methods, exported bindings
(lexical_declaration (variable_declarator name: (identifier) @name))
(method_definition name: (property_identifier) @name)
(export_statement declaration: (lexical_declaration (variable_declarator name: (identifier) @name)))
)";

// Separate from kTypeScript because class names are plain identifier nodes in this grammar. An
// exported const fits both the plain and the export pattern, so its name can be captured twice.
inline constexpr std::string_view kJavaScript = R"(; functions and classes
(function_declaration name: (identifier) @name)
(class_declaration name: (identifier) @name)
; const / let bindings, methods, exported bindings
(lexical_declaration (variable_declarator name: (identifier) @name))
(method_definition name: (property_identifier) @name)
(export_statement declaration: (lexical_declaration (variable_declarator name: (identifier) @name)))
)";

// The impl pattern captures the type being implemented, so a struct with one impl block yields its
// name twice.
inline constexpr std::string_view kRust = R"(; items
(function_item name: (identifier) @name)
(struct_item name: (type_identifier) @name)
(enum_item name: (type_identifier) @name)
(trait_item name: (type_identifier) @name)
(impl_item type: (type_identifier) @name)
(mod_item name: (identifier) @name)
(const_item name: (identifier) @name)
(static_item name: (identifier) @name)
)";

// Functions and classes match at any depth, but assignments must sit directly under module, which
// keeps local variables out.
inline constexpr std::string_view kPython = R"(; definitions
(function_definition name: (identifier) @name)
(class_definition name: (identifier) @name)
; module-level assignments only
(module (expression_statement (assignment left: (identifier) @name)))
)";

// Methods need their own pattern because their names are field_identifier nodes.
inline constexpr std::string_view kGo = R"(; functions and methods
(function_declaration name: (identifier) @name)
(method_declaration name: (field_identifier) @name)
; types, variables, constants
(type_declaration (type_spec name: (type_identifier) @name))
(var_declaration (var_spec name: (identifier) @name))
(const_declaration (const_spec name: (identifier) @name))
)";

// Only the name field is captured, leaving any qualifier in front of it out of the symbol.
inline constexpr std::string_view kSql = R"(; created and altered objects
(create_query (object_reference name: (identifier) @name))
(alter_table (object_reference name: (identifier) @name))
)";

}  // namespace zelk::desktop::tree_sitter_cache::queries
