/*
 * Turns the platform's bounded read into bytes or a German failure text: without bytes, error
 * number 0 means no regular file, and another number is put into words and passed on.
 */
#include "engine/foundation/BoundedFile.h"

#include "engine/foundation/ReadableError.h"
#include "platform/BoundedRead.h"

#include <system_error>

namespace kestrane {

BoundedFile::Contents BoundedFile::read(const std::filesystem::path& file, bool followFinalLink,
                                        std::size_t limit) {
    BoundedRead::Result read = BoundedRead::ofFile(file, followFinalLink, limit);
    if (read.bytes) return {std::move(read.bytes), {}};
    if (read.error == 0) return {std::nullopt, "Das Objekt ist keine gewöhnliche Datei."};
    return {std::nullopt, readableErrorText(std::error_code(read.error, std::generic_category())),
            read.error};
}

} // namespace kestrane
