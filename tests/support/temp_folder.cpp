/*
 * Creates a unique folder under the system temporary directory with mkdtemp and places the test's
 * working folder one level inside it, so removing the outer folder in the destructor removes
 * everything a test wrote. Write makes missing parent folders before writing a file in binary
 * mode.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    // mkdtemp replaces the X characters of the pattern in place, so after success pattern holds
    // the created folder's name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    outer_ = pattern;
    path_ = outer_ / "folder";
    std::error_code error;
    std::filesystem::create_directory(path_, error);
    if (error) {
        // The outer folder is removed before throwing, because the destructor never runs for a
        // constructor that throws.
        std::filesystem::remove_all(outer_, error);
        throw std::runtime_error("cannot create a temporary folder");
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Errors are ignored so that destruction cannot throw.
    std::filesystem::remove_all(outer_, ignored);
}

std::string TempFolder::Write(const std::string &relative, const std::string &content) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
