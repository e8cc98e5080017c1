// Our scsiport.h against mingw-w64's DDK headers: the cross build recorded, from each, the
// offset and size of every member of the shared records and the value of every code (one
// array per header, scsiport/abi/); here the two recordings are compared item by item.
#include "scsiport/abi/abi_items.h"
#include "tests/driver_files/driver_files.h"

#include <cstring>

namespace orvo::test {
namespace {

#define ORVO_ABI_MEMBER_NAMES(record, member) #record "." #member " offset", #record "." #member " size",
#define ORVO_ABI_CODE_NAMES(code) #code,
constexpr const char* kItemNames[] = {ORVO_ABI_MEMBERS(ORVO_ABI_MEMBER_NAMES) ORVO_ABI_CODES(ORVO_ABI_CODE_NAMES)};

std::vector<std::uint32_t> words_of(const std::string& unit) {
    const std::vector<std::uint8_t> bytes = read_windows_build_file("abi/" + unit + ".words");
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t word = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | std::uint32_t{bytes[i + 3]} << 24;
        if (word == ORVO_ABI_END_MARK) return words;
        words.push_back(word);
    }
    ADD_FAILURE() << unit << ".words has no end mark";
    return words;
}

TEST(AbiReferenceTest, OurRecordsAndCodesMatchTheDdkHeaders) {
    const std::vector<std::uint32_t> ours = words_of("abi_ours");
    const std::vector<std::uint32_t> reference = words_of("abi_reference");
    ASSERT_EQ(ours.size(), std::size(kItemNames)) << "recording of scsiport.h does not follow abi_items.h";
    ASSERT_EQ(reference.size(), std::size(kItemNames)) << "recording of the DDK headers does not follow abi_items.h";
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], reference[i]) << kItemNames[i];
    }
}

} // namespace
} // namespace orvo::test
