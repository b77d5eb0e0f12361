// The test process's own scratch folder (under $TMPDIR, removed at the end).
// Every test starts and ends with the data folder pointing at it and runs with
// it as the working folder, so nothing a test writes lands in the build folder,
// which is also the game's data folder for a source build.
#pragma once

#include <string>

namespace testdir {

const std::string &scratch_dir();

}  // namespace testdir
