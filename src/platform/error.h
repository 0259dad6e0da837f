// The last error code of the data-file, view and queue services, kept per thread, and the
// texts that describe it. Every operation of those services sets it; 0 is success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velloran {

// An error code of the data-file services. NoError (0) means "no error".
using ErrorCode = std::int32_t;

namespace error {
inline constexpr ErrorCode NoError = 0;
inline constexpr ErrorCode FileNotFound = 2;     // the file does not exist
inline constexpr ErrorCode AccessDenied = 5;     // the system refused the access asked for
inline constexpr ErrorCode FileLocked = 32;      // held by another opener; "Recover=N" may help
inline constexpr ErrorCode NoMoreRecords = 33;   // a read ran past the end or start of an order
inline constexpr ErrorCode RecordNotFound = 35;  // get by key or re-read found no record
inline constexpr ErrorCode FileNotOpen = 37;     // the operation needs an open file or view
inline constexpr ErrorCode DuplicateKey = 40;    // an add would repeat a unique key's value
inline constexpr ErrorCode KeysInvalid = 46;     // the file's keys must be rebuilt
inline constexpr ErrorCode NotADataFile = 47;    // the file is not a data file of this table
inline constexpr ErrorCode BadFilter = 48;       // a filter expression that cannot be used
inline constexpr ErrorCode AlreadyOpen = 52;     // the file is already open (counts as success)
inline constexpr ErrorCode DriverError = 90;     // the driver failed; see driverErrorText/Code
}  // namespace error

// The calling thread's last error code.
ErrorCode lastError();
// Sets the calling thread's last error code; the driver's text and code are cleared.
void setError(ErrorCode code);
// Sets error 90 with the driver's own text and code.
void setDriverError(std::string_view text, std::string_view code);
// The driver's text and code of the last error 90 of this thread (empty otherwise).
const std::string& driverErrorText();
const std::string& driverErrorCode();

// Sets the error for a system call that failed with `errnoValue`: 2 for a name that leads to
// no file, 5 for an access the system refuses, otherwise 90 with the system's own text and the
// errno value as the driver's code.
void setErrorFromErrno(int errnoValue);

// Whether a failure with `code` (and, for 90, the driver's code) is one that may pass by itself
// when the same work is tried again later: another opener's hold on the file (32), a full disk
// or a file-size limit, an I/O error. A file that is no data file, a read-only file, a damaged
// one, and every other failure stay until someone changes something.
bool mayPassByItself(ErrorCode code, std::string_view driverCode);

// The service's text for an error code ("File not found" for 2, ...).
std::string_view errorText(ErrorCode code);

}  // namespace velloran
