// Importing a registry editor's export: each exported subtree replaces the registry's, in
// either export format, and a file that does not parse changes nothing.

#include "machine/registry/reg_file_format.h"
#include "machine/registry/reg_import.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::registry {
namespace {

const KeyPath kService = {"HKEY_LOCAL_MACHINE", "System", "CurrentControlSet", "Services", "orvont"};
const KeyPath kInstance = {"HKEY_LOCAL_MACHINE", "System", "CurrentControlSet", "Services", "orvont1"};

KeyPath below(KeyPath path, std::initializer_list<std::string> names) {
    path.insert(path.end(), names);
    return path;
}

// A machine's registry before the import: the service with an option string, the card's
// parameters with an IRQ, a sibling service the export does not name.
Tree machine_registry() {
    return parse_reg_file("REGEDIT4\n\n"
                          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\orvont]\n"
                          "\"Start\"=dword:00000000\n\n"
                          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\orvont\\Parameters\\Device]\n"
                          "\"DriverParameter\"=\"/NS3 \"\n\n"
                          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\orvont1\\Parameters]\n"
                          "\"Pcmcia\"=dword:00000001\n\"InterruptNumber\"=dword:00000005\n"
                          "\"IoBaseAddress\"=dword:00000140\n\n"
                          "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\other]\n"
                          "\"Start\"=dword:00000003\n");
}

// What a registry editor exports of the two keys after the utility chose automatic IRQ and
// I/O 0x300: the instance key has no InterruptNumber any more.
const std::string kExport = "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\orvont]\r\n"
                            "\"Start\"=dword:00000000\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\orvont\\Parameters]\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\orvont\\Parameters\\Device]\r\n"
                            "\"DriverParameter\"=\"/AS0 \"\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\orvont1]\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\orvont1\\Parameters]\r\n"
                            "\"Pcmcia\"=dword:00000001\r\n\"IoBaseAddress\"=dword:00000300\r\n";

std::string utf16_file(const std::string& ascii) {
    std::string file = "\xFF\xFE";
    for (char c : ascii) {
        file += c;
        file += '\0';
    }
    return file;
}

TEST(RegImport, EachExportedSubtreeReplacesTheRegistrysInEitherFormat) {
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"REGEDIT4", "REGEDIT4\r\n\r\n" + kExport},
        {"5.00 in UTF-16LE", utf16_file("Windows Registry Editor Version 5.00\r\n\r\n" + kExport)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree = machine_registry();
        const std::vector<KeyPath> roots = import_reg_export(tree, c.file);
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_EQ(join_key_path(roots[0]), join_key_path(kService));
        EXPECT_EQ(join_key_path(roots[1]), join_key_path(kInstance));

        const Key* device = tree.find(below(kService, {"Parameters", "Device"}));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(*device->value("DriverParameter"), Value::string("/AS0 "));
        const Key* parameters = tree.find(below(kInstance, {"Parameters"}));
        ASSERT_NE(parameters, nullptr);
        EXPECT_EQ(*parameters->value("IoBaseAddress"), Value::dword(0x300));
        // Gone where the export was made, so gone here too.
        EXPECT_EQ(parameters->value("InterruptNumber"), nullptr);
        // Keys the export does not name stay as they were, with the case of their names.
        const Key* other = tree.find({"HKEY_LOCAL_MACHINE", "SYSTEM", "CurrentControlSet", "Services", "other"});
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(*other->value("Start"), Value::dword(3));
        EXPECT_EQ(tree.find({"HKEY_LOCAL_MACHINE", "system"})->name(), "SYSTEM");
    }
}

TEST(RegImport, AFileThatDoesNotParseChangesNothing) {
    Tree tree = machine_registry();
    const Tree before = tree;
    EXPECT_THROW(import_reg_export(tree, "REGEDIT4\n\n" + kExport + "\"broken\"=dword:xyz\n"), RegFileSyntaxError);
    EXPECT_TRUE(tree == before);
}

} // namespace
} // namespace orvo::registry
