/** Every text of a dictionary tree as [dot-joined key, text], in tree order. */
export function flattenDictionary(tree: object, prefix = ""): [string, string][] {
  return Object.entries(tree).flatMap(([name, node]): [string, string][] =>
    typeof node === "string" ? [[prefix + name, node]] : flattenDictionary(node as object, `${prefix}${name}.`),
  );
}
