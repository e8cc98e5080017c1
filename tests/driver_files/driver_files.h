#pragma once
// The four driver files of the cross build, as the tests find them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvo::test {

struct DriverFile {
    const char* build;
    const char* file_name;
};

inline constexpr DriverFile kDriverFiles[] = {
    {"orvontx", "orvontx.sys"}, {"orvont", "orvont.sys"}, {"orvo95a", "orvo95a.mpd"}, {"orvo95", "orvo95.mpd"}};

inline std::filesystem::path windows_build_path(const std::string& relative) {
    return std::filesystem::path(ORVO_WINDOWS_BUILD_DIR) / relative;
}

// The whole file; fails the test (with how to make it) when the cross build has not run.
inline std::vector<std::uint8_t> read_windows_build_file(const std::string& relative) {
    const std::filesystem::path path = windows_build_path(relative);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path << " is missing: run `make windows` first";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace orvo::test
