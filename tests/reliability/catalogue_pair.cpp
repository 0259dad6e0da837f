/*
 * Builds two catalogues below one temporary directory and keeps their listings in static members
 * for a whole suite. makeSets() must have run before freshCatalogue(), which copies out of that
 * directory, and the suite's teardown deletes it.
 */
#include "reliability/catalogue_pair.h"

#include <filesystem>

#include "reliability/template_set.h"
#include "support/cli_process.h"

namespace velloran::test {

namespace fs = std::filesystem;

TempDir* OldAndNewCatalogues::root_ = nullptr;
Listing OldAndNewCatalogues::oldListing_;
Listing OldAndNewCatalogues::newListing_;

void OldAndNewCatalogues::makeSets(int oldFiles, int oldPrompts, int newFiles, int newPrompts) {
    root_ = new TempDir;
    writeTemplates(root_->file("old"), "Old", oldFiles, oldPrompts);
    writeTemplates(root_->file("new"), "New", newFiles, newPrompts);
    for (const char* set : {"old", "new"}) {
        const std::string cat = root_->file(std::string("catalogue-") + set);
        fs::create_directories(cat);
        const auto import = runCli({"-C", cat, "import", root_->file(set)}, cat);
        // A fatal assertion returns from makeSets() only; its caller carries on unless it checks
        // for the failure.
        ASSERT_EQ(import.status, 0) << import;
        (std::string(set) == "old" ? oldListing_ : newListing_) = listCatalogue(cat);
    }
    ASSERT_TRUE(oldListing_.clean()) << oldListing_.firstProblem();
    ASSERT_TRUE(newListing_.clean()) << newListing_.firstProblem();
}

void OldAndNewCatalogues::TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
}

void OldAndNewCatalogues::SetUp() {
    ASSERT_FALSE(cliPath().empty()) << "VELLORAN_CLI must name velloran-catalogue";
}

std::string OldAndNewCatalogues::freshCatalogue(const TempDir& dir) {
    const std::string cat = dir.file("catalogue");
    fs::create_directories(cat);
    for (const char* name : {"PROMPTS.sqlite", "TEMPLATE.sqlite"}) {
        // copy_file throws if the target exists, so each temporary directory can take only one
        // fresh catalogue.
        fs::copy_file(root_->file(std::string("catalogue-old/") + name), cat + "/" + name);
    }
    return cat;
}

}  // namespace velloran::test
