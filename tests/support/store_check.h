// Checks of the catalogue's data files after writes: SQLite's integrity check, every key
// present, and every key holding exactly the table's records.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/storage/record.h"

namespace velloran::test {

// `path` is a data file of `table`.
::testing::AssertionResult storeIsSound(const std::string& path, const TableDef& table);

// Both catalogue files in `directory`.
::testing::AssertionResult catalogueIsSound(const std::string& directory);

// Runs SQL on a data file directly (to damage it, or to look at it). Returns SQLite's result.
int execOn(const std::string& path, const std::string& sql);
// The first column of the first row of a query, as text ("" when there is no row).
std::string queryOn(const std::string& path, const std::string& sql);

}  // namespace velloran::test
