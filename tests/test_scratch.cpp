// Installs the scratch folder of test_scratch.h for the whole test program.
#include "test_scratch.h"

#include "app/app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

std::string g_scratch;

void scratch_make() {
    if (!g_scratch.empty()) return;
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kbl-tests-XXXXXX";
    if (mkdtemp(tmpl.data())) g_scratch = tmpl;
}

class ScratchListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override {
        scratch_make();
        if (g_scratch.empty() || chdir(g_scratch.c_str()) != 0) {
            fprintf(stderr, "no scratch folder for the tests\n");
            std::abort();
        }
    }
    // A test may point the data folder elsewhere, or back to the normal
    // search (the program's own folder): each test starts and ends here.
    void OnTestStart(const ::testing::TestInfo &) override { data_dir_override((g_scratch + "/").c_str()); }
    void OnTestEnd(const ::testing::TestInfo &) override { data_dir_override((g_scratch + "/").c_str()); }
    void OnTestProgramEnd(const ::testing::UnitTest &) override {
        data_dir_override(nullptr);
        if (g_scratch.empty()) return;
        if (chdir("/") != 0) return;
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchListener);
    return true;
}();

}  // namespace

const std::string &test_scratch_dir() {
    scratch_make();
    return g_scratch;
}
