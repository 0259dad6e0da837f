// Two template sets, "old" and "new", and the catalogue of each, imported cleanly once for a
// whole suite through the command-line companion, with their listings; each test takes a fresh
// copy of the old catalogue to damage, hold or import into.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "reliability/catalogue_listing.h"
#include "support/temp_dir.h"

namespace velloran::test {

class OldAndNewCatalogues : public ::testing::Test {
protected:
    // Writes both sets (files and prompts a file each) and imports each into its catalogue;
    // call it from the suite's SetUpTestSuite.
    static void makeSets(int oldFiles, int oldPrompts, int newFiles, int newPrompts);
    static void TearDownTestSuite();
    void SetUp() override;

    // A directory below `dir` holding a copy of the old catalogue.
    static std::string freshCatalogue(const TempDir& dir);

    static TempDir* root_;  // the sets in old/ and new/, their catalogues in catalogue-SET/
    static Listing oldListing_;
    static Listing newListing_;
};

}  // namespace velloran::test
