// The journal finds each path's record through this index, as Windows
// tells paths apart: a wrong answer would leave a change unrecorded or
// undo the wrong file.
#include "engine/folded_path_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

struct Pair {
    const char* put;
    const char* asked;
    bool same;
};

TEST(FoldedPathIndex, TellsPathsApartAsWindowsDoes)
{
    const Pair pairs[] = {
        {"C:\\App\\Task\\Run.EXE", "c:/app/task/run.exe", true},
        {"C:\\App\\Task", "C:\\App\\Task\\", false},
        {"C:\\App\\Task", "C:\\App\\Tas", false},
        {"C:\\App\\Task", "C:\\App\\Taskk", false},
        {"C:\\App\\\xC4rger", "C:\\App\\\xE4rger", false},  // only ASCII letters fold
        {"C:\\App\\[x]", "C:\\App\\{x}", false},              // nor the bytes just past them
        {"", "", true},
    };
    for (const Pair& pair : pairs) {
        FoldedPathIndex index;
        index.Put(pair.put, 7);
        const std::size_t* found = index.Find(pair.asked);
        EXPECT_EQ(found != nullptr, pair.same) << pair.put << " / " << pair.asked;
        if (found) {
            EXPECT_EQ(*found, 7u);
        }
    }
}

TEST(FoldedPathIndex, PutSetsTheNumberOfAPathItHolds)
{
    FoldedPathIndex index;
    index.Put("C:\\App\\a.ini", 1);
    index.Put("c:\\app\\A.INI", 2);
    EXPECT_EQ(index.Size(), 1u);
    ASSERT_NE(index.Find("C:/APP/A.ini"), nullptr);
    EXPECT_EQ(*index.Find("C:/APP/A.ini"), 2u);
}

TEST(FoldedPathIndex, AnErasedPathIsGoneAndMayComeBack)
{
    FoldedPathIndex index;
    index.Erase("C:\\nothing");  // neither in an empty index
    index.Put("C:\\App\\a", 1);
    index.Put("C:\\App\\b", 2);
    index.Erase("c:\\app\\A");
    index.Erase("C:\\App\\never");
    EXPECT_EQ(index.Find("C:\\App\\a"), nullptr);
    ASSERT_NE(index.Find("C:\\App\\b"), nullptr);
    EXPECT_EQ(*index.Find("C:\\App\\b"), 2u);
    index.Put("C:\\App\\A", 3);
    ASSERT_NE(index.Find("C:\\App\\a"), nullptr);
    EXPECT_EQ(*index.Find("C:\\App\\a"), 3u);
    EXPECT_EQ(index.Size(), 2u);
}

// Many paths put, set again and erased in a random order, the index
// answering as a map of the folded paths does at every step: across its
// growth, slots erased and probes that wrap around.
TEST(FoldedPathIndex, AnswersAsAMapOfFoldedPathsThroughGrowthAndErasures)
{
    std::mt19937 random(5);
    auto folded = [](std::string path) {
        for (char& ch : path) {
            if (ch == '/') ch = '\\';
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return path;
    };
    auto path = [&random](int number) {
        std::string text = "C:\\Tree\\D" + std::to_string(number % 37) + "\\f" + std::to_string(number) + ".dat";
        for (char& ch : text) {
            if (random() % 3 == 0 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            if (ch == '\\' && random() % 4 == 0) ch = '/';
        }
        return text;
    };
    FoldedPathIndex index;
    std::map<std::string, std::size_t> model;
    for (int step = 0; step < 20000; ++step) {
        int number = static_cast<int>(random() % 3000);
        std::string given = path(number);
        switch (random() % 4) {
        case 0:
            index.Erase(given);
            model.erase(folded(given));
            break;
        case 1:
            if (random() % 8 == 0) index.Reserve(random() % 500);
            break;
        default:
            index.Put(given, static_cast<std::size_t>(step));
            model[folded(given)] = static_cast<std::size_t>(step);
        }
        std::string asked = path(static_cast<int>(random() % 3000));
        auto expected = model.find(folded(asked));
        const std::size_t* found = index.Find(asked);
        ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step << ": " << asked;
        if (found) {
            ASSERT_EQ(*found, expected->second) << "step " << step << ": " << asked;
        }
        ASSERT_EQ(index.Size(), model.size()) << "step " << step;
    }
}

}  // namespace
