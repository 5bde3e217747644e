#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace kestrane {

// The one line shown to the user for an error. System and file-system errors become a German
// sentence for their error number (with the file's name when the error names one); every other
// error, kestrane::Error included, is its own what().
std::string readableErrorText(const std::exception& error);
std::string readableErrorText(const std::error_code& code);
// For catch (...) sites; an exception that is no std::exception gets a generic sentence.
std::string readableErrorText(const std::exception_ptr& error);

} // namespace kestrane
