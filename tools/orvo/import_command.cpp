// orvo import: brings registry exports (REGEDIT4 or 5.00, e.g. what a registry editor on
// Windows or Wine exported) into a machine's registry, each exported key replacing the
// machine's key with everything below it (see machine/registry/reg_import.h).

#include "machine/description.h"
#include "machine/registry/file_io.h"
#include "machine/registry/reg_file_format.h"
#include "machine/registry/reg_import.h"
#include "machine/registry/store.h"
#include "tools/orvo/commands.h"

#include <iostream>

namespace orvo::tool {

int command_import(const std::filesystem::path& machine_dir, const std::vector<std::filesystem::path>& files) {
    if (!std::filesystem::exists(machine_dir / machine::kDescriptionFile)) {
        std::cerr << "orvo import: " << machine_dir.string() << " holds no machine (no "
                  << machine::kDescriptionFile << ")\n";
        return 1;
    }
    registry::Store store(machine::load_description(machine_dir).registry_file());
    for (const std::filesystem::path& file : files) {
        const std::optional<std::string> bytes = registry::read_file_if_exists(file);
        if (!bytes) {
            std::cerr << "orvo import: " << file.string() << ": no such file\n";
            return 1;
        }
        std::vector<registry::KeyPath> roots;
        try {
            store.modify([&](registry::Tree& tree) {
                roots = registry::import_reg_export(tree, *bytes);
                return !roots.empty();
            });
        } catch (const registry::RegFileSyntaxError& e) {
            std::cerr << "orvo import: " << file.string() << ": " << e.what() << "; nothing was imported from it\n";
            return 1;
        }
        for (const registry::KeyPath& root : roots)
            std::cout << "imported " << registry::join_key_path(root) << "\n";
    }
    return 0;
}

} // namespace orvo::tool
