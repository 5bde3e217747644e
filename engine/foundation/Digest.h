#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace kestrane {

// A running SHA-1 or SHA-256 (libcrypto), the one way the engine hashes bytes with either. A copy
// continues from the same point, so inputs that agree up to a place and part there need the bytes
// before it hashed only once.
class Digest {
public:
    enum class Kind { sha1, sha256 };

    // A finished digest: its bytes (20 for SHA-1, 32 for SHA-256).
    struct Value {
        std::array<unsigned char, 32> bytes{};
        std::size_t size = 0;

        const unsigned char* data() const { return bytes.data(); }
        // Lower-case hexadecimal.
        std::string hex() const;
        bool operator==(const Value&) const = default;
    };

    explicit Digest(Kind kind = Kind::sha256);
    Digest(const Digest& other);
    Digest(Digest&&) noexcept;
    Digest& operator=(const Digest&) = delete;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void add(const void* bytes, std::size_t count);
    // The digest of what was added; nothing when the library failed on the way.
    std::optional<Value> finish();

    // The digest of `count` bytes at once.
    static std::optional<Value> of(Kind kind, const void* bytes, std::size_t count);
    static std::string hex(const unsigned char* bytes, std::size_t count);

private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool ok_ = false;
};

} // namespace kestrane
