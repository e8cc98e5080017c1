#pragma once
// Importing a registry editor's export of some keys into a registry: what another Windows
// (or Wine) wrote, brought into the machine's registry.
//
// An export of a key holds that key with everything below it, so each exported subtree
// replaces the registry's subtree of the same path: values and subkeys the export does not
// hold are gone afterwards, as they were gone where the export was made. The roots of the
// exported subtrees are the keys the file names whose parent key it does not name. A root
// that exists already keeps the case of its name; below it the export's names are used.

#include "machine/registry/key_tree.h"

#include <string_view>
#include <vector>

namespace orvo::registry {

// Replaces the exported subtrees in tree and returns their paths, in the file's order.
// Throws RegFileSyntaxError (naming the line) for a file that does not parse, and changes
// nothing then.
std::vector<KeyPath> import_reg_export(Tree& tree, std::string_view file_bytes);

} // namespace orvo::registry
