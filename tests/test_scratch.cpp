// Installs the scratch folder of test_scratch.h for the whole test program.
#include "test_scratch.h"

#include "temp_dir.h"

#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string s_scratch;

void scratch_make() {
    if (!s_scratch.empty()) return;
    s_scratch = testdir::make("tests");
}

class ScratchListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override {
        scratch_make();
        std::error_code ec;
        if (!s_scratch.empty()) std::filesystem::current_path(testdir::from_utf8(s_scratch), ec);
        if (s_scratch.empty() || ec) {
            fprintf(stderr, "no scratch folder for the tests\n");
            std::abort();
        }
    }
    // A test may point the data folder elsewhere, or back to the normal
    // search (the program's own folder): each test starts and ends here.
    void OnTestStart(const ::testing::TestInfo &) override { data_dir_override((s_scratch + "/").c_str()); }
    void OnTestEnd(const ::testing::TestInfo &) override { data_dir_override((s_scratch + "/").c_str()); }
    void OnTestProgramEnd(const ::testing::UnitTest &) override {
        data_dir_override(nullptr);
        if (s_scratch.empty()) return;
        // Out of the folder first: Windows removes no folder that is some
        // process's working folder.
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
        if (ec) return;
        testdir::remove_tree(s_scratch);
    }
};

const bool s_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchListener);
    return true;
}();

}  // namespace

const std::string &testdir::scratch_dir() {
    scratch_make();
    return s_scratch;
}
