// A source tree and a target below a fresh directory, for tree copies.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/copy_tree.h"
#include "test_support.h"

// The source directory exists when a test begins but the target does not, so CopyTree has to make
// it. dir is declared first because source and target are built from it.
class CopyTreeFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    test::MessageCapture capture;
    std::string source = dir / "update";
    std::string target = dir / "installed";

    void SetUp() override
    {
        // The flag is global, so an aborted copy in an earlier test would otherwise still be set
        // here.
        g_bAbort = FALSE;
        std::filesystem::create_directory(source);
    }

    void Put(const std::string& relative, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(source + "/" + relative).parent_path());
        test::WriteFile(source + "/" + relative, content);
    }
    std::string Got(const std::string& relative) { return test::ReadFile(target + "/" + relative); }
    bool Has(const std::string& relative) { return test::Exists(target + "/" + relative); }
    bool CurrentDirectoryIs(const std::string& path)
    {
        // Compares the directories themselves, so different spellings or links to one place count
        // as equal.
        return std::filesystem::equivalent(std::filesystem::current_path(), path);
    }
};
