// A target that already holds what the copy would write is left as it is:
// the same size and last-write time as the copy would give it, and then
// the same bytes (a compressed source's expansion). Anything else is
// replaced, and each copy tells which it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/copy_file.h"
#include "engine/report.h"
#include "platform/files.h"
#include "platform/sys.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class Changes : public CUpdateListener {
public:
    void OnStageBegin(LPCSTR) override {}
    void OnStageEnd(LPCSTR, const StageTally&, BOOL) override {}
    void OnFileBegin(LPCSTR, LPCSTR, const StageTally&) override {}
    void OnChange(Change change, LPCSTR, LPCSTR) override { words.push_back(ChangeWord(change)); }
    std::vector<std::string> words;
};

class UnchangedTest : public ::testing::Test {
public:
    test::TempDir dir;
    test::MessageCapture capture;
    // One name in two folders: a copy under its own name, never an
    // expansion by name.
    UnchangedTest()
    {
        fs::create_directories(dir / "from");
        fs::create_directories(dir / "to");
    }
    std::string source = dir / "from/f.txt";
    std::string target = dir / "to/f.txt";

    // The word the copy of source onto target tells.
    std::string Copy()
    {
        Changes heard;
        report::SetListeners({&heard});
        EXPECT_TRUE(CopyOneFile(source.c_str(), target.c_str()));
        report::SetListeners({});
        EXPECT_EQ(heard.words.size(), 1u);
        return heard.words.empty() ? "" : heard.words[0];
    }
    files::Identity Identity(const std::string& path)
    {
        files::Identity identity;
        EXPECT_TRUE(files::GetIdentity(path.c_str(), &identity));
        return identity;
    }
    void SameTimeAsSource(const std::string& path) { fs::last_write_time(path, fs::last_write_time(source)); }
};

TEST_F(UnchangedTest, OnlyATargetOfTheSameSizeTimeAndBytesIsLeftAlone)
{
    const std::string plain = "the update's bytes";
    const std::string packed = test::Szdd("the update's expanded bytes", 't');
    struct Row {
        const char* name;
        std::string stored;                           // the source
        std::function<void(UnchangedTest&)> prepare;  // the target, from the source
        const char* word;
    } rows[] = {
        {"copied before", plain, [](UnchangedTest& t) { t.Copy(); }, "unchanged"},
        {"expanded before", packed, [](UnchangedTest& t) { t.Copy(); }, "unchanged"},
        {"no target", plain, [](UnchangedTest&) {}, "new"},
        {"the same bytes, another time", plain,
         [](UnchangedTest& t) {
             t.Copy();
             fs::last_write_time(t.target, fs::last_write_time(t.source) - std::chrono::hours(1));
         },
         "replaced"},
        {"the same size and time, other bytes", plain,
         [](UnchangedTest& t) {
             test::WriteFile(t.target, "the update's BYTES");
             t.SameTimeAsSource(t.target);
         },
         "replaced"},
        {"the expanded size and time, other bytes", packed,
         [](UnchangedTest& t) {
             test::WriteFile(t.target, "the update's EXPANDED bytes");
             t.SameTimeAsSource(t.target);
         },
         "replaced"},
        {"the compressed bytes themselves", packed,
         [](UnchangedTest& t) {
             fs::copy_file(t.source, t.target);
             t.SameTimeAsSource(t.target);
         },
         "replaced"},
        {"the same bytes and time, one byte longer", plain,
         [](UnchangedTest& t) {
             test::WriteFile(t.target, "the update's bytes!");
             t.SameTimeAsSource(t.target);
         },
         "replaced"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(target);
        test::WriteFile(source, row.stored);
        row.prepare(*this);
        bool there = fs::exists(target);
        files::Identity before = there ? Identity(target) : files::Identity();
        EXPECT_EQ(Copy(), row.word);
        EXPECT_EQ(test::ReadFile(target), row.stored == packed ? "the update's expanded bytes" : plain);
        if (std::string(row.word) == "unchanged") {
            EXPECT_TRUE(Identity(target) == before) << "rewritten";
        }
        if (std::string(row.word) == "replaced") {
            EXPECT_FALSE(Identity(target) == before) << "not rewritten";
        }
        EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(source));
    }
    EXPECT_TRUE(capture.Messages().empty());
}

// Left alone, a read-only target stays read-only: its attributes are its own.
TEST_F(UnchangedTest, AnUnchangedReadOnlyTargetKeepsItsAttributes)
{
    test::WriteFile(source, "bytes");
    EXPECT_EQ(Copy(), "new");
    test::MakeReadOnly(target);
    EXPECT_EQ(Copy(), "unchanged");
    EXPECT_TRUE(test::IsReadOnly(target));
    test::WriteFile(source, "other bytes");
    EXPECT_EQ(Copy(), "replaced");
    EXPECT_EQ(test::ReadFile(target), "other bytes");
}

#ifndef _WIN32
// A link at the target's name is replaced by a file, even where what it
// leads to holds the very bytes; a file of two names keeps both.
TEST_F(UnchangedTest, ALinkIsReplacedAndAFileOfTwoNamesKeepsThem)
{
    test::WriteFile(source, "bytes");
    std::string elsewhere = dir / "elsewhere";
    test::WriteFile(elsewhere, "bytes");
    SameTimeAsSource(elsewhere);
    fs::create_symlink(elsewhere, target);
    EXPECT_EQ(Copy(), "replaced");
    EXPECT_FALSE(fs::is_symlink(target));

    std::string second = dir / "second name";
    fs::create_hard_link(target, second);
    EXPECT_EQ(Copy(), "unchanged");
    EXPECT_EQ(fs::hard_link_count(target), 2u);
}
#endif

}  // namespace
