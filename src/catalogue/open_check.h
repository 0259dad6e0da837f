// The open check: opens a keyed data file in shared mode and deals with every failure an open
// can meet. What it cannot mend it reports through the standard warnings, and the program ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/storage/keyed_file.h"

namespace velloran {

// The operations of a data file that the open check uses; KeyedFile provides them.
class DataFile {
public:
    virtual ~DataFile() = default;
    virtual void open(std::uint8_t mode) = 0;
    virtual void create() = 0;
    virtual void send(const std::string& command) = 0;
    virtual void rebuildKeys() = 0;
    virtual std::string name() const = 0;
};

// Returns only when the file is open; every other outcome ends the program. `create` 1 asks
// for a missing file to be created; `mode` defaults to 0x22 (read/write, others may read).
void OpenDataFile(DataFile& file, std::optional<std::uint8_t> create = std::nullopt,
                  std::optional<std::uint8_t> mode = std::nullopt);
void OpenDataFile(KeyedFile& file, std::optional<std::uint8_t> create = std::nullopt,
                  std::optional<std::uint8_t> mode = std::nullopt);

}  // namespace velloran
