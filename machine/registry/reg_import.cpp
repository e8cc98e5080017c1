#include "machine/registry/reg_import.h"

#include "machine/registry/reg_file_format.h"
#include "machine/registry/text_encoding.h"

#include <algorithm>
#include <sstream>

namespace orvo::registry {
namespace {

bool same_path(const KeyPath& a, const KeyPath& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), names_equal);
}

// The keys the file names in its key lines ("[...]", not deletions), in order.
std::vector<KeyPath> named_keys(std::string_view file_bytes) {
    std::vector<KeyPath> keys;
    std::istringstream lines(decode_text_file(file_bytes, false).utf8);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2 || line.front() != '[' || line.back() != ']' || line[1] == '-') continue;
        if (auto path = split_key_path(std::string_view(line).substr(1, line.size() - 2)))
            keys.push_back(std::move(*path));
    }
    return keys;
}

// Copies source's values and subkeys, at any depth, into target (depth bounded by the tree's
// nesting limit).
void copy_into(Key& target, const Key& source) {
    for (const auto& [name, value] : source.values()) target.set_value(name, value);
    for (const auto& [name, child] : source.children()) copy_into(target.ensure_child(child->name()), *child);
}

// Empties the key, keeping the key itself and its name.
void clear(Key& key) {
    std::vector<std::string> children, values;
    for (const auto& [name, child] : key.children()) children.push_back(name);
    for (const auto& [name, value] : key.values()) values.push_back(name);
    for (const std::string& name : children) key.remove_child(name);
    for (const std::string& name : values) key.remove_value(name);
}

} // namespace

std::vector<KeyPath> import_reg_export(Tree& tree, std::string_view file_bytes) {
    const Tree exported = parse_reg_file(file_bytes);
    const std::vector<KeyPath> named = named_keys(file_bytes);

    std::vector<KeyPath> roots;
    for (const KeyPath& key : named) {
        const KeyPath parent(key.begin(), key.end() - 1);
        const bool parent_named =
            std::any_of(named.begin(), named.end(), [&](const KeyPath& other) { return same_path(other, parent); });
        const bool seen = std::any_of(roots.begin(), roots.end(), [&](const KeyPath& r) { return same_path(r, key); });
        if (!parent_named && !seen && key.size() > 1) roots.push_back(key);
    }

    for (const KeyPath& root : roots) {
        const Key* source = exported.find(root);
        if (!source) continue; // named, then deleted again further down the file
        Key& target = tree.create(root);
        clear(target);
        copy_into(target, *source);
    }
    return roots;
}

} // namespace orvo::registry
