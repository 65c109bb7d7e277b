// A fresh folder for one test, removed with everything in it when the test ends, and small helpers to
// put files into it and read them back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vestrel-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // The canonical path, so that paths built by the code under test compare equal.
        root = std::filesystem::canonical(pattern).string();
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    const std::string& path() const { return root; }
    std::string path(const std::string& relative) const { return root + "/" + relative; }

    // Writes the bytes as they stand, making the folders on the way.
    std::string write(const std::string& relative, const std::string& bytes) const
    {
        const std::string full = path(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        writeFileAt(full, bytes);
        return full;
    }
    static void writeFileAt(const std::string& full, const std::string& bytes)
    {
        std::ofstream(full, std::ios::binary) << bytes;
    }
    std::string makeFolder(const std::string& relative) const
    {
        const std::string full = path(relative);
        std::filesystem::create_directories(full);
        return full;
    }
    std::string read(const std::string& relative) const { return readFile(path(relative)); }

    // The stream buffer copies in blocks: tests that read files thousands of times stay quick.
    static std::string readFile(const std::string& full)
    {
        std::ifstream file(full, std::ios::binary);
        std::ostringstream bytes;
        if (file.peek() != std::ifstream::traits_type::eof())
            bytes << file.rdbuf();
        return bytes.str();
    }

private:
    std::string root;
};
